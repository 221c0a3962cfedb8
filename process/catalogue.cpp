/*
 * Fills a translator from the bundled catalogues, trying the requested language under one resource
 * folder, then two fixed fallbacks under another, and stopping at the first that loads.
 */
#include "process/catalogue.h"

#include <QDebug>
#include <QString>
#include <QTranslator>

void loadCatalogue(QTranslator& translator, const QString& language)
{
    const QString fileName = QLatin1String("app_") + language;
    if (translator.load(fileName, QStringLiteral(":/locale"), QString(), QString()))
        return;
    qDebug() << "Failed to load" << fileName << "locale";
    if (translator.load(QStringLiteral("app_ru"), QStringLiteral(":/resources/locale"), QString(), QString()))
        return;
    translator.load(QStringLiteral("app_en"), QStringLiteral(":/resources/locale"), QString(), QString());
}
