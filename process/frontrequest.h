#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// A later start of the program brings the running copy's window to the
// front. The single-instance guard only tells that a copy runs; the copy
// that holds it also listens on a local socket named after the guard's key,
// where a later start asks for the front.
class FrontRequestListener : public QObject
{
    Q_OBJECT

public:
    // Listens at once; a socket a crashed holder of the key left is replaced.
    explicit FrontRequestListener(const QString& instanceKey, QObject* parent = nullptr);

signals:
    // A later start asked; the window is to come to the front.
    void frontRequested();

private:
    void onConnection();

    QLocalServer server;
};

// The local socket the holder of the key listens on. A copy that is killed
// leaves it behind (in the temporary folder on Unix) until the next holder
// replaces it; whoever kills copies on purpose, such as a test, removes it.
QString frontRequestSocketName(const QString& instanceKey);

// What a start that finds another copy running does instead of running:
// asks that copy to come to the front, writes one line about it to stderr
// and returns the exit code, 0.
int bringRunningCopyToFront(int argc, char** argv, const QString& instanceKey);
