#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct evp_md_ctx_st;

// Ed25519 signatures over updater archives and the update metadata. A
// signature travels as base64 of its 64 bytes; a public key is base64 of the
// raw 32-byte key, fixed at build time (several, to rotate keys). The
// private key stays with the operator as a PKCS#8 PEM file.
namespace UpdateSignature {

// True only when `signature` is a valid signature of exactly these bytes by
// `publicKey`. Anything malformed (bad base64, wrong lengths, empty key)
// gives false.
bool verify(const QByteArray& data, const QString& signature, const QString& publicKey);

// True when one of the keys verifies; false for an empty list.
bool verifyAny(const QByteArray& data, const QString& signature, const QStringList& publicKeys);

// Whether `signature` is base64 of 64 bytes, without checking what it signs.
bool isWellFormedSignature(const QString& signature);

// The keys of a comma-separated list: entries trimmed, empty ones dropped.
QStringList parsePublicKeys(const QString& commaSeparated);

// The keys this program was built with, in their two roles: those that sign
// the metadata (KORVEL_UPDATE_PUBLIC_KEY: options file, patch lists) and
// those that sign the program itself (KORVEL_PROGRAM_PUBLIC_KEY, the metadata
// keys when that is not set), so that a metadata key, which signs at every
// publication and lives online, cannot sign code that every player runs.
// Empty when there are none. Defined in buildpublickeys.cpp, apart from the
// rest, so that a program built with other keys can compile its own copy.
QStringList buildPublicKeys();
QStringList buildProgramKeys();

// What the `releaseSignature` of the options file's updater element signs:
// the archive together with the version text and the file name it is
// announced under, so that a signed archive cannot be announced again as a
// higher version or under another name. Lines joined by "\n":
// "korvel-updater-release", the version text, the name, the lower-case hex
// SHA-256 of the archive; UTF-8.
QByteArray releaseMessage(const QByteArray& archive, const QString& versionText, const QString& localName);

// Lower-case hex SHA-256 of bytes fed piece by piece. OpenSSL's, which is
// several times faster than Qt's on large archives.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const char* data, qint64 length);
    // The digest of everything added so far; empty when OpenSSL fails.
    QByteArray hex() const;

private:
    evp_md_ctx_st* context;
};

QByteArray sha256Hex(const QByteArray& data);

struct KeyPair
{
    QByteArray privateKeyPem; // PKCS#8 PEM, readable by `openssl pkey`
    QString publicKey;        // base64 of the raw 32-byte key
};

// A fresh key pair; both fields empty when OpenSSL fails.
KeyPair generateKeyPair();

// Base64 signature of `data`; empty when the PEM holds no Ed25519 private key.
QString sign(const QByteArray& data, const QByteArray& privateKeyPem);

// Base64 of the raw public key that belongs to the private key; empty when
// the PEM holds no Ed25519 private key.
QString publicKeyOf(const QByteArray& privateKeyPem);

} // namespace UpdateSignature
