#include "tools/publish/keygencommand.h"

#include "tools/publish/publisherror.h"
#include "trust/updatesignature.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

QString runKeygen(const QString& privateKeyFile)
{
    const UpdateSignature::KeyPair pair = UpdateSignature::generateKeyPair();
    if (pair.privateKeyPem.isEmpty())
        throw PublishError(QStringLiteral("OpenSSL could not make an Ed25519 key"));

    // Created private from the first byte on, never readable by others.
    const int fd = ::open(QFile::encodeName(privateKeyFile).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const QString reason = errno == EEXIST ? QStringLiteral("the file exists; a key is never overwritten")
                                               : QString::fromLocal8Bit(std::strerror(errno));
        throw PublishError(QStringLiteral("cannot create %1: %2").arg(privateKeyFile, reason));
    }
    const QByteArray& pem = pair.privateKeyPem;
    const bool written = ::write(fd, pem.constData(), size_t(pem.size())) == pem.size();
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        QFile::remove(privateKeyFile);
        throw PublishError(QStringLiteral("cannot write %1").arg(privateKeyFile));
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
