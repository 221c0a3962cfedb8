#include "options/optionsfileloader.h"

#include "net/boundedfetch.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <exception>

namespace {
// A stalled server must not leave the window in "Initialization..." forever.
constexpr int TransferTimeoutMs = 30000;
}

OptionsFileLoader::OptionsFileLoader(QObject* parent)
    : QObject(parent)
{
}

void OptionsFileLoader::load()
{
    // A retry starts over: nothing of an earlier answer may linger.
    if (manager) {
        manager->disconnect(this);
        manager->deleteLater();
    }
    optionsLoaded = false;
    options = RemoteOptions();

    manager = new QNetworkAccessManager(this);
    QNetworkReply* reply = boundedGet(*manager, QNetworkRequest(QUrl(optionsFileUrl())),
                                      FetchLimits{MaxBodySize, TransferTimeoutMs});
    connect(manager, &QNetworkAccessManager::finished, this, &OptionsFileLoader::onOptionsFileLoaded);
    connect(reply, &QNetworkReply::downloadProgress, this, &OptionsFileLoader::optionsFileProgress);
}

// The one place that decides whether the options arrived: a complete 200
// answer that is an XML document. Anything else (no connection, a redirect,
// an error or portal page, a body past the limit) is a network failure.
void OptionsFileLoader::onOptionsFileLoaded(QNetworkReply* reply)
{
    try {
        const int status = httpStatus(reply);
        const bool arrived = reply->error() == QNetworkReply::NoError && status == 200
                             && !exceededLimit(reply);
        const QByteArray body = arrived ? reply->readAll() : QByteArray();
        qDebug() << "OptionsFile Data size: " << body.size();
        optionsLoaded = arrived && applyOptionsDocument(body, options);
        if (optionsLoaded) {
            emit loaded();
            return;
        }
        qDebug() << "Options file not loaded: HTTP status" << status << "error"
                 << reply->errorString();
        options = RemoteOptions();
    } catch (const std::exception&) {
        optionsLoaded = false;
    }
    emit networkError();
}

void OptionsFileLoader::optionsFileProgress(qint64 current, qint64 total)
{
    // The report that crossed the limit arrives after the failure was told.
    const auto* reply = qobject_cast<const QNetworkReply*>(sender());
    if (reply && exceededLimit(reply))
        return;
    emit progress(current, total);
}
