#include "options/optionsfileloader.h"

#include "net/boundedfetch.h"
#include "options/signedmetadata.h"
#include "selfupdate/updatesignature.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>

#include <exception>

namespace {
// A stalled server must not leave the window in "Initialization..." forever.
constexpr int TransferTimeoutMs = 30000;

const QString sequenceKey = QStringLiteral("metadata_sequence");
} // namespace

OptionsFileLoader::OptionsFileLoader(QObject* parent)
    : QObject(parent)
    , publicKeys(UpdateSignature::buildPublicKeys())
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
    pendingBody.clear();

    manager = new QNetworkAccessManager(this);
    QNetworkReply* reply = fetch(QUrl(optionsFileUrl()), MaxBodySize);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onOptionsFileLoaded(reply); });
    forwardProgress(reply, this, [this](qint64 current, qint64 total) { optionsFileProgress(current, total); });
}

QNetworkReply* OptionsFileLoader::fetch(const QUrl& url, qint64 maxBytes)
{
    return boundedGet(*manager, QNetworkRequest(url), FetchLimits{maxBytes, TransferTimeoutMs});
}

// The one place that decides whether the options arrived: a complete 200
// answer (after any redirects) that is an XML document. Anything else (no
// connection, too many redirects, an error or portal page, a body past the
// limit) is a network failure.
void OptionsFileLoader::onOptionsFileLoaded(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply->manager() != manager)
        return; // an answer to a load that a retry replaced
    try {
        const int status = httpStatus(reply);
        const bool arrived = reply->error() == QNetworkReply::NoError && status == 200
                             && !exceededLimit(reply);
        const QByteArray body = arrived ? reply->readAll() : QByteArray();
        qDebug() << "OptionsFile Data size: " << body.size();
        if (!arrived) {
            qDebug() << "Options file not loaded: HTTP status" << status << "error"
                     << reply->errorString();
            fail(false, exceededLimit(reply) || reply->error() == QNetworkReply::NoError
                            ? QNetworkReply::UnknownContentError
                            : boundedFetchError(reply->error()));
            return;
        }
        if (publicKeys.isEmpty()) {
            qDebug() << "This build has no public key: the options file and patch lists are not verified";
            accept(body);
            return;
        }
        if (!isOptionsDocument(body)) {
            // A portal or error page, an empty or cut body: what the network
            // gave is no options file, signed or not.
            qDebug() << "Options file not loaded: not an options document";
            fail(false);
            return;
        }
        pendingBody = body;
        QNetworkReply* signature = fetch(QUrl(optionsFileUrl() + QStringLiteral(".sig")),
                                         MaxSignatureFileBytes);
        connect(signature, &QNetworkReply::finished, this,
                [this, signature] { onSignatureLoaded(signature); });
    } catch (const std::exception&) {
        fail(false);
    }
}

void OptionsFileLoader::onSignatureLoaded(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply->manager() != manager)
        return;
    if (reply->error() != QNetworkReply::NoError && httpStatus(reply) == 0) {
        qDebug() << "Options file signature not loaded:" << reply->errorString();
        fail(false, boundedFetchError(reply->error()));
        return;
    }
    const QByteArray body = pendingBody;
    pendingBody.clear();
    QSettings settings(QStringLiteral("updater.ini"), QSettings::IniFormat);
    const MetadataVerdict verdict =
        verifyMetadata(body, reply, publicKeys, settings.value(sequenceKey).toULongLong());
    if (!verdict.refusal.isEmpty()) {
        qDebug().noquote() << "Options file refused:" << verdict.refusal;
        fail(true);
        return;
    }
    settings.setValue(sequenceKey, QString::number(verdict.sequence));
    options.verifiedSequence = verdict.sequence;
    accept(body);
}

void OptionsFileLoader::accept(const QByteArray& body)
{
    optionsLoaded = applyOptionsDocument(body, options);
    if (optionsLoaded) {
        emit loaded();
        return;
    }
    qDebug() << "Options file not loaded: not an XML document";
    fail(false);
}

void OptionsFileLoader::fail(bool refusal, QNetworkReply::NetworkError error)
{
    networkFailure = error;
    optionsLoaded = false;
    options = RemoteOptions();
    if (refusal)
        emit refused();
    else
        emit networkError();
}

void OptionsFileLoader::optionsFileProgress(qint64 current, qint64 total)
{
    emit progress(current, total);
}
