#include "process/frontrequest.h"

#include "platform/instanceguard.h"
#include "process/logfile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocalSocket>

namespace {

const QByteArray FrontRequest = "front\n";

// Bounded, so that a copy that hangs cannot hold a new start for long.
constexpr int AnswerTimeoutMs = 3000;

bool sendFrontRequest(const QString& instanceKey)
{
    QLocalSocket socket;
    socket.connectToServer(frontRequestSocketName(instanceKey));
    if (!socket.waitForConnected(AnswerTimeoutMs))
        return false;
    socket.write(FrontRequest);
    if (!socket.waitForBytesWritten(AnswerTimeoutMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

} // namespace

QString frontRequestSocketName(const QString& instanceKey)
{
    return instanceKey + QLatin1String("-front");
}

FrontRequestListener::FrontRequestListener(const QString& instanceKey, QObject* parent)
    : QObject(parent)
{
    // Only the holder of the key gets here, so a socket of that name is a
    // leftover of a copy that crashed.
    QLocalServer::removeServer(frontRequestSocketName(instanceKey));
    if (!server.listen(frontRequestSocketName(instanceKey)))
        qWarning() << "Later starts cannot reach this copy:" << server.errorString();
    connect(&server, &QLocalServer::newConnection, this, &FrontRequestListener::onConnection);
}

void FrontRequestListener::onConnection()
{
    while (QLocalSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Anything but the one short request is ignored.
            if (socket->bytesAvailable() < FrontRequest.size())
                return;
            const QByteArray request = socket->read(FrontRequest.size());
            socket->disconnectFromServer();
            if (request != FrontRequest)
                return;
            qInfo() << "Another copy was started: bringing the window to the front.";
            emit frontRequested();
        });
    }
}

int bringRunningCopyToFront(int argc, char** argv, const QString& instanceKey)
{
    QCoreApplication application(argc, argv);
    // The running copy owns updater.log.
    installStderrLog();
    platform::allowOtherCopyToComeToFront();
    if (sendFrontRequest(instanceKey))
        qInfo() << "Another copy is running; asked it to come to the front.";
    else
        qWarning() << "Another copy is running; it did not answer.";
    return 0;
}
