#include "options/optionsfileloader.h"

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
    QNetworkRequest request{QUrl(optionsFileUrl())};
    request.setTransferTimeout(TransferTimeoutMs);
    manager = new QNetworkAccessManager(this);
    QNetworkReply* reply = manager->get(request);
    connect(manager, &QNetworkAccessManager::finished, this, &OptionsFileLoader::onOptionsFileLoaded);
    connect(reply, &QNetworkReply::downloadProgress, this, &OptionsFileLoader::optionsFileProgress);
    connect(reply, &QNetworkReply::errorOccurred, this, &OptionsFileLoader::onOptionsFileError);
}

void OptionsFileLoader::onOptionsFileLoaded(QNetworkReply* reply)
{
    try {
        QByteArray body = reply->read(MaxBodySize + 1);
        if (body.size() > MaxBodySize || reply->property("korvelOversize").toBool())
            body.clear();
        qDebug() << "OptionsFile Data size: " << body.size();
        applyOptionsDocument(body, options);
        emit loaded();
    } catch (const std::exception&) {
        emit networkError();
    }
}

void OptionsFileLoader::onOptionsFileError(QNetworkReply::NetworkError)
{
    emit networkError();
}

void OptionsFileLoader::optionsFileProgress(qint64 current, qint64 total)
{
    if (current > MaxBodySize) {
        if (auto* reply = qobject_cast<QNetworkReply*>(sender())) {
            reply->setProperty("korvelOversize", true);
            reply->abort();
        }
        return;
    }
    emit progress(current, total);
}
