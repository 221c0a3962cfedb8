#include "options/signedmetadata.h"

#include "options/boundedxmlreader.h"
#include "selfupdate/updatesignature.h"

quint64 publicationSequence(const QByteArray& document)
{
    BoundedXmlReader reader(document);
    while (!reader.atEnd()) {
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
    const QString signature = QString::fromLatin1(signatureFile.trimmed());
    return UpdateSignature::verifyAny(document, signature, publicKeys);
}
