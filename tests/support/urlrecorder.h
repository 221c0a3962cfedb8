#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the browser and every other program the desktop could hand
// an address to: records what the program asked to open. Register it with
// QDesktopServices::setUrlHandler(scheme, recorder, "open").
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};
