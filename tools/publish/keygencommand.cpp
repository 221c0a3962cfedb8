/*
 * Backs the keygen command. runKeygen makes an Ed25519 pair, stores the PEM private key through
 * writePrivateFile and returns the public key; publicKeyOfFile reads such a file back and derives
 * its public key. Every failure surfaces as PublishError.
 */
#include "tools/publish/keygencommand.h"

#include "platform/publishfiles.h"
#include "tools/publish/publisherror.h"
#include "trust/updatesignature.h"

#include <QFile>

QString runKeygen(const QString& privateKeyFile)
{
    const UpdateSignature::KeyPair pair = UpdateSignature::generateKeyPair();
    // An empty PEM is how the key generation reports that it failed.
    if (pair.privateKeyPem.isEmpty())
        throw PublishError(QStringLiteral("OpenSSL could not make an Ed25519 key"));

    // Created private from the first byte on, never readable by others.
    QString error;
    switch (writePrivateFile(privateKeyFile, pair.privateKeyPem, error)) {
    case PrivateFileResult::Written:
        break;
    // Refusing an existing file keeps an earlier key from being lost, along with the updaters
    // built with its public key.
    case PrivateFileResult::Exists:
        throw PublishError(QStringLiteral("cannot create %1: the file exists; a key is never overwritten")
                               .arg(privateKeyFile));
    case PrivateFileResult::Failed:
        throw PublishError(QStringLiteral("cannot create %1: %2").arg(privateKeyFile, error));
    }
    return pair.publicKey;
}

QString publicKeyOfFile(const QString& privateKeyFile)
{
    QFile file(privateKeyFile);
    if (!file.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("%1 cannot be read: %2").arg(privateKeyFile, file.errorString()));
    const QString publicKey = UpdateSignature::publicKeyOf(file.readAll());
    if (publicKey.isEmpty())
        throw PublishError(QStringLiteral("%1 is not an Ed25519 private key").arg(privateKeyFile));
    return publicKey;
}
