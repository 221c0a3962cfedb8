// Stands in for the updater in the restart tests: holds the single-instance
// key as the program does and runs the self-update dialog with the options
// and the key given on the command line. A failure message is printed and
// its OK button pressed; "without" is printed when no update is needed.
//
//   selfupdate_host <url> <version> <localName> <releaseSignature> <publicKey>
//
// After a restart it lingers until the new copy has reported, so that the
// new copy provably found the key free while this process still lived.
#include "app/singleinstance.h"
#include "options/remoteoptions.h"
#include "selfupdate/selfupdatedialog.h"
#include "tests/app/restartprobe.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSharedMemory>
#include <QTimer>

#include <cstdio>

namespace {

void print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

class Listener : public QObject
{
    Q_OBJECT

public slots:
    void onWithoutSelfUpdate()
    {
        print(QStringLiteral("without"));
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    }
};

int main(int argc, char** argv)
{
    QSharedMemory guard(singleInstanceKey());
    if (!RestartProbe::takeKey(guard, 10000))
        return 3;
    Q_INIT_RESOURCE(resources);
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 6)
        return 2;

    RemoteOptions options;
    options.updaterUrl = arguments[1];
    options.updaterVersion = arguments[2].toFloat();
    options.updaterVersionText = arguments[2];
    options.updaterLocalName = arguments[3];
    options.updaterReleaseSignature = arguments[4];
    const QStringList publicKeys{arguments[5]};

    Listener listener;
    QTimer::singleShot(0, [&] {
        SelfUpdateDialog dialog(&guard, &listener, &options, publicKeys);
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btnOk"));
        auto* text = dialog.findChild<QLabel*>(QStringLiteral("lbText"));
        QTimer pressOk;
        QObject::connect(&pressOk, &QTimer::timeout, &dialog, [&] {
            if (!ok->isVisible())
                return;
            pressOk.stop();
            print(QStringLiteral("message: ") + text->text());
            ok->click();
            QTimer::singleShot(0, [] { QCoreApplication::exit(1); });
        });
        pressOk.start(10);
        dialog.exec();
    });
    const int result = QApplication::exec();

    if (result == 12)
        RestartProbe::waitForRecord(QStringLiteral("."), 20000);
    return result;
}

#include "selfupdate_host.moc"
