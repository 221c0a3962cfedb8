// Stands in for the game program in the launch tests: writes its working
// folder and its arguments, one a line, as UTF-8 to "launched.txt" in that
// folder. Qt reads both as the system gives them (UTF-16 on Windows).
#include <QCoreApplication>
#include <QDir>
#include <QFile>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QFile record(QStringLiteral("launched.txt"));
    if (!record.open(QIODevice::WriteOnly))
        return 1;
    QStringList lines{QDir::currentPath()};
    lines += QCoreApplication::arguments().mid(1);
    record.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    record.close();
    return record.error() == QFile::NoError ? 0 : 1;
}
