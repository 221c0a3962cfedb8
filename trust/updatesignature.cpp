/*
 * Wraps OpenSSL's Ed25519 signing and verifying and its SHA-256 digest behind Qt types. Keys and
 * signatures arrive as base64 and are decoded strictly to their exact raw lengths before OpenSSL
 * sees them, while private keys arrive as PEM and are parsed again on each call. Each OpenSSL
 * object is held by a unique_ptr with its matching free function, so every early return releases
 * it. Failures come back as false or an empty value, not as exceptions.
 */
#include "trust/updatesignature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// These are the raw Ed25519 sizes; in base64 a 32-byte key is 44 characters and a 64-byte
// signature is 88.
constexpr int PublicKeyLength = 32;
constexpr int SignatureLength = 64;

struct KeyDeleter { void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); } };
struct ContextDeleter { void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); } };
struct KeyContextDeleter { void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); } };
struct BioDeleter { void operator()(BIO* bio) const { BIO_free(bio); } };

using KeyPointer = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using ContextPointer = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

// Strict decoding: a stray character or a wrong length is a malformed value,
// never something to repair.
QByteArray decodeExact(const QString& base64, int length)
{
    const auto result = QByteArray::fromBase64Encoding(base64.toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    // The result is false on any invalid character, and the size check then rejects a well-formed
    // value of the other kind, such as a 44-character key passed as a signature.
    if (!result || result.decoded.size() != length)
        return {};
    return result.decoded;
}

KeyPointer readPrivateKey(const QByteArray& pem)
{
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    if (!bio)
        return nullptr;
    KeyPointer key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // A PEM holding another key type is refused here, so sign and publicKeyOf only ever work with
    // Ed25519 keys.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}

QString rawPublicKey(EVP_PKEY* key)
{
    unsigned char raw[PublicKeyLength];
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1 || length != sizeof raw)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), PublicKeyLength).toBase64());
}

} // namespace

namespace UpdateSignature {

bool verifyAny(const QByteArray& data, const QString& signature, const QStringList& publicKeys)
{
    for (const QString& key : publicKeys) {
        if (verify(data, signature, key))
            return true;
    }
    return false;
}

bool isWellFormedSignature(const QString& signature)
{
    // decodeExact is empty exactly on failure, since a success always holds 64 bytes.
    return !decodeExact(signature, SignatureLength).isEmpty();
}

QStringList parsePublicKeys(const QString& commaSeparated)
{
    QStringList keys;
    const QStringList entries = commaSeparated.split(QLatin1Char(','));
    for (const QString& entry : entries) {
        // For example, " k1 ,, k2" gives ["k1", "k2"], and a blank string gives no keys.
        if (!entry.trimmed().isEmpty())
            keys << entry.trimmed();
    }
    return keys;
}

QByteArray releaseMessage(const QByteArray& archive, const QString& versionText, const QString& localName)
{
    return "korvel-updater-release\n" + versionText.toUtf8() + '\n' + localName.toUtf8() + '\n'
           + sha256Hex(archive);
}

Sha256::Sha256()
    : context(EVP_MD_CTX_new())
{
    // On a failed init the context is freed and nulled; add and hex both test for null, so a
    // broken hasher yields an empty digest instead of using freed memory.
    if (context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        context = nullptr;
    }
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(context);
}

void Sha256::add(const char* data, qint64 length)
{
    // A failed update also drops the context, so later adds are ignored and hex stays empty from
    // then on.
    if (context && EVP_DigestUpdate(context, data, size_t(length)) != 1) {
        EVP_MD_CTX_free(context);
        context = nullptr;
    }
}

QByteArray Sha256::hex() const
{
    // A copy is finished, so that more can still be added to this one.
    ContextPointer copy(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context || !copy || EVP_MD_CTX_copy_ex(copy.get(), context) != 1
        || EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

QByteArray sha256Hex(const QByteArray& data)
{
    Sha256 hash;
    hash.add(data.constData(), data.size());
    return hash.hex();
}

bool verify(const QByteArray& data, const QString& signature, const QString& publicKey)
{
    const QByteArray rawKey = decodeExact(publicKey, PublicKeyLength);
    const QByteArray rawSignature = decodeExact(signature, SignatureLength);
    if (rawKey.isEmpty() || rawSignature.isEmpty())
        return false;

    KeyPointer key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
        reinterpret_cast<const unsigned char*>(rawKey.constData()), rawKey.size()));
    ContextPointer context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // The digest is null because Ed25519 hashes internally, and it must be checked in one
    // EVP_DigestVerify call over all the data rather than fed in pieces.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means valid; 0 is a bad signature and a negative value is an error, and both give
    // false here.
    return EVP_DigestVerify(context.get(),
                            reinterpret_cast<const unsigned char*>(rawSignature.constData()),
                            rawSignature.size(),
                            reinterpret_cast<const unsigned char*>(data.constData()),
                            data.size()) == 1;
}

KeyPair generateKeyPair()
{
    std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* generated = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1
        || EVP_PKEY_keygen(context.get(), &generated) != 1)
        return {};
    // Ownership of the generated key passes to KeyPointer only after keygen has succeeded.
    const KeyPointer key(generated);

    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char* pem = nullptr;
    // The pointer refers into the BIO's own buffer, so it is copied into the pair before bio is
    // freed on return.
    const long pemLength = BIO_get_mem_data(bio.get(), &pem);

    KeyPair pair;
    pair.publicKey = rawPublicKey(key.get());
    // The PEM is kept only when the public key came out, so both fields are set or both are empty.
    if (!pair.publicKey.isEmpty())
        pair.privateKeyPem = QByteArray(pem, static_cast<int>(pemLength));
    return pair;
}

QString sign(const QByteArray& data, const QByteArray& privateKeyPem)
{
    const KeyPointer key = readPrivateKey(privateKeyPem);
    ContextPointer context(EVP_MD_CTX_new());
    if (!key || !context
        || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return {};
    unsigned char signature[SignatureLength];
    size_t length = sizeof signature;
    // As in verify, Ed25519 signs the whole message in one call, and a length other than 64 counts
    // as failure.
    if (EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(data.constData()), data.size()) != 1
        || length != sizeof signature)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(signature), SignatureLength).toBase64());
}

QString publicKeyOf(const QByteArray& privateKeyPem)
{
    const KeyPointer key = readPrivateKey(privateKeyPem);
    return key ? rawPublicKey(key.get()) : QString();
}

} // namespace UpdateSignature
