// Feeds arbitrary text to the signature checks as a signature, as a key and
// as an announced version and name, the way an options file, a ".sig" file
// or an updater announcement from an update server could carry them.
#include "trust/updatesignature.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // RFC 8032, section 7.1, test 2: a real key, so that a well-formed input
    // reaches the signature check itself.
    static const QString rfcKey = QStringLiteral("PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=");
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString text = QString::fromUtf8(bytes.trimmed());
    UpdateSignature::isWellFormedSignature(text);
    UpdateSignature::verifyAny(QByteArray::fromHex("72"), text, {rfcKey, text});
    UpdateSignature::verifyAny(UpdateSignature::releaseMessage(bytes, text, text), text, {text});
    return 0;
}
