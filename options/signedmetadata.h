#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QNetworkReply;

// Options files and patch lists travel with a detached signature
// ("<file>.sig": base64 of an Ed25519 signature over the file's exact bytes)
// and carry their publication's sequence number on the document element, so
// that an older publication cannot be replayed once a newer one was seen.

// The largest signature file worth reading: one base64 line.
constexpr qint64 MaxSignatureFileBytes = 4096;

// The "sequence" attribute of the document element, as an unsigned 64-bit
// decimal; 0 when the document has none, it does not parse or it is no
// bounded XML document.
quint64 publicationSequence(const QByteArray& document);

// Whether the signature file's text is a valid signature of `document` by
// one of `publicKeys`.
bool isSignedBy(const QByteArray& document, const QByteArray& signatureFile,
                const QStringList& publicKeys);

// What a finished ".sig" request says of `document`.
struct MetadataVerdict
{
    QString refusal;       // why it cannot be trusted; empty when it can
    quint64 sequence = 0;  // its publication, when trusted
    QByteArray signatureFile = QByteArray(); // the signature file as it arrived, when trusted
};

// A document is trusted only when its signature arrived (200, within
// MaxSignatureFileBytes), verifies with one of `publicKeys`, and the document
// carries a publication no older than `oldestAccepted`.
MetadataVerdict verifyMetadata(const QByteArray& document, QNetworkReply* signatureReply,
                               const QStringList& publicKeys, quint64 oldestAccepted);
