#include "options/optionsfileloader.h"

#include "net/boundedfetch.h"
#include "options/lastoptions.h"
#include "options/optionslog.h"
#include "options/publication.h"
#include "options/signedmetadata.h"
#include "state/statestore.h"
#include "trust/updatesignature.h"

#include <QDebug>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <exception>

namespace {
// A stalled server must not leave the window in "Initialization..." forever.
constexpr int TransferTimeoutMs = 30000;

const QString sequenceKey = QStringLiteral("metadata_sequence");
} // namespace

OptionsFileLoader::OptionsFileLoader(StateStore& state, const QStringList& publicKeys, QObject* parent)
    : QObject(parent)
    , publicKeys(publicKeys)
    , state(state)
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
    acceptedBody.clear();
    acceptedSignature.clear();

    manager = new QNetworkAccessManager(this);
    QNetworkReply* reply = fetch(QUrl(optionsFileUrl()), MaxBodySize);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onOptionsFileLoaded(reply); });
    forwardProgress(reply, this, [this](qint64 current, qint64 total) { optionsFileProgress(current, total); });
}

QNetworkReply* OptionsFileLoader::fetch(const QUrl& url, qint64 maxBytes)
{
    return boundedGet(*manager, QNetworkRequest(url), smallFileLimits(maxBytes, TransferTimeoutMs));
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
        qCDebug(optionsLog) << "OptionsFile Data size: " << body.size();
        if (!arrived) {
            qCWarning(optionsLog) << "Options file not loaded: HTTP status" << status << "error"
                     << reply->errorString();
            fail(Failure::Network, exceededLimit(reply) || reply->error() == QNetworkReply::NoError
                            ? QNetworkReply::UnknownContentError
                            : boundedFetchError(reply->error()));
            return;
        }
        if (publicKeys.isEmpty()) {
            qCWarning(optionsLog) << "This build has no public key: the options file and patch lists are not verified";
            accept(body);
            return;
        }
        if (!isOptionsDocument(body)) {
            // A portal or error page, an empty or cut body: what the network
            // gave is no options file, signed or not.
            qCWarning(optionsLog) << "Options file not loaded: not an options document";
            fail(Failure::Network);
            return;
        }
        pendingBody = body;
        QNetworkReply* signature = fetch(QUrl(optionsFileUrl() + QStringLiteral(".sig")),
                                         MaxSignatureFileBytes);
        connect(signature, &QNetworkReply::finished, this,
                [this, signature] { onSignatureLoaded(signature); });
    } catch (const std::exception&) {
        fail(Failure::Network);
    }
}

void OptionsFileLoader::onSignatureLoaded(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply->manager() != manager)
        return;
    // A signature that took too long is a slow server, not a missing signature.
    if (reply->error() != QNetworkReply::NoError && (httpStatus(reply) == 0 || exceededTime(reply))) {
        qCWarning(optionsLog) << "Options file signature not loaded:" << reply->errorString();
        fail(Failure::Network, boundedFetchError(reply->error()));
        return;
    }
    const QByteArray body = pendingBody;
    pendingBody.clear();
    // The sequence is judged with the rest of the publication's terms.
    const MetadataVerdict verdict = verifyMetadata(body, reply, publicKeys, 0);
    if (!verdict.refusal.isEmpty()) {
        qCWarning(optionsLog).noquote() << "Options file refused:" << verdict.refusal;
        fail(Failure::Refused);
        return;
    }
    acceptedSignature = verdict.signatureFile;
    acceptSigned(body, verdict.sequence);
}

// A body that is no XML document is a failed fetch.
bool OptionsFileLoader::apply(const QByteArray& body)
{
    if (applyOptionsDocument(body, options))
        return true;
    qCWarning(optionsLog) << "Options file not loaded: not an XML document";
    fail(Failure::Network);
    return false;
}

void OptionsFileLoader::accept(const QByteArray& body)
{
    if (!apply(body))
        return;
    acceptedBody = body;
    optionsLoaded = true;
    emit loaded();
}

void OptionsFileLoader::acceptSigned(const QByteArray& body, quint64 sequence)
{
    if (!apply(body))
        return;
    acceptedBody = body;
    const PublicationTerms terms = judgePublication(options, sequence, state.value(sequenceKey).toULongLong(),
                                                    QDateTime::currentSecsSinceEpoch());
    if (terms.verdict != PublicationTerms::Accepted) {
        qCWarning(optionsLog).noquote() << "Options file refused:" << terms.reason;
        fail(terms.verdict == PublicationTerms::OutOfDate ? Failure::OutOfDate : Failure::Refused);
        return;
    }
    if (!terms.reason.isEmpty())
        qCInfo(optionsLog).noquote() << "Options file accepted:" << terms.reason;
    options.verifiedSequence = sequence;
    optionsLoaded = true;
    emit loaded();
}

bool OptionsFileLoader::recordVerifiedPublication()
{
    if (options.verifiedSequence == 0)
        return true;
    if (!state.write({{sequenceKey, QString::number(options.verifiedSequence)}}))
        return false;
    qCInfo(optionsLog) << "Publication recorded:" << options.verifiedSequence;
    return true;
}

void OptionsFileLoader::keepForOfflinePlay()
{
    if (optionsLoaded)
        LastOptions::keep(acceptedBody, acceptedSignature);
}

void OptionsFileLoader::fail(Failure failure, QNetworkReply::NetworkError error)
{
    networkFailure = error;
    optionsLoaded = false;
    options = RemoteOptions();
    switch (failure) {
    case Failure::Network:
        // The server cannot be reached: the game can still be started as
        // it last said.
        LastOptions::restoreForOfflinePlay(options, publicKeys);
        emit networkError();
        return;
    case Failure::Refused:
        emit refused();
        return;
    case Failure::OutOfDate:
        emit outOfDate();
        return;
    }
}

void OptionsFileLoader::optionsFileProgress(qint64 current, qint64 total)
{
    emit progress(current, total);
}
