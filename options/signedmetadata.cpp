/*
 * Decides whether a downloaded document can be trusted from its detached signature reply.
 * verifyMetadata refuses a reply that is not 200 or exceeded its limit, checks the trimmed
 * signature text against the keys through UpdateSignature, and only then reads the sequence and
 * compares it with oldestAccepted. A trusted verdict carries that sequence and the signature bytes
 * as they arrived.
 */
#include "options/signedmetadata.h"

#include "net/boundedfetch.h"
#include "options/boundedxmlreader.h"
#include "trust/updatesignature.h"

quint64 publicationSequence(const QByteArray& document)
{
    BoundedXmlReader reader(document);
    while (!reader.atEnd()) {
        // Returns at the first start element, so only the document element's sequence is ever
        // read.
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        bool ok = false;
        const quint64 sequence =
            reader.current().attributes().value(QLatin1String("sequence")).toULongLong(&ok);
        return ok ? sequence : 0;
    }
    return 0;
}

bool isSignedBy(const QByteArray& document, const QByteArray& signatureFile,
                const QStringList& publicKeys)
{
    // trimmed() lets the signature line end in a newline or spaces.
    const QString signature = QString::fromLatin1(signatureFile.trimmed());
    return UpdateSignature::verifyAny(document, signature, publicKeys);
}

MetadataVerdict verifyMetadata(const QByteArray& document, QNetworkReply* signatureReply,
                               const QStringList& publicKeys, quint64 oldestAccepted)
{
    const int status = httpStatus(signatureReply);
    if (status != 200 || exceededLimit(signatureReply))
        return {QStringLiteral("no signature (HTTP status %1)").arg(status)};
    const QByteArray signatureFile = signatureReply->readAll();
    if (!isSignedBy(document, signatureFile, publicKeys))
        return {QStringLiteral("its signature does not verify with this build's keys")};
    const quint64 sequence = publicationSequence(document);
    // 0 also stands for a missing or unparsable sequence, so it is refused even when
    // oldestAccepted is 0.
    if (sequence == 0 || sequence < oldestAccepted)
        return {QStringLiteral("publication %1 is older than %2").arg(sequence).arg(oldestAccepted)};
    return {QString(), sequence, signatureFile};
}
