#include "tests/support/programenvironment.h"

#include "process/singleinstance.h"

#include <QCoreApplication>

QString testInstanceKey(const QString& suffix)
{
    QString key = QStringLiteral("KorvelUpdaterTest-%1-%2")
                      .arg(QCoreApplication::applicationName())
                      .arg(QCoreApplication::applicationPid());
    if (!suffix.isEmpty())
        key += QLatin1Char('-') + suffix;
    return key;
}

QProcessEnvironment programEnvironment(const QString& instanceKey)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(InstanceKeyVariable), instanceKey);
    return environment;
}
