#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 signatures over updater archives. The signature travels as base64
// of its 64 bytes in the options file; the public key is base64 of the raw
// 32-byte key, fixed at build time. The private key stays with the operator
// as a PKCS#8 PEM file.
namespace UpdateSignature {

// True only when `signature` is a valid signature of exactly these bytes by
// `publicKey`. Anything malformed (bad base64, wrong lengths, empty key)
// gives false.
bool verify(const QByteArray& data, const QString& signature, const QString& publicKey);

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
