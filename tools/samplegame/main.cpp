// The sample game of the demo: shows how the updater started it, and records
// its arguments and working folder in "sample-game-started.txt" so scripts
// and tests can check the launch.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);

    QFile record(QStringLiteral("sample-game-started.txt"));
    if (record.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        record.write(("arguments: " + arguments.join(QLatin1Char(' ')) + '\n').toUtf8());
        record.write(("folder: " + QDir::currentPath() + '\n').toUtf8());
        record.close(); // on disk before any window shows
    }

    const bool fromUpdater = arguments.contains(QStringLiteral("-updater:1"));
    QLabel window(fromUpdater ? QStringLiteral("<h2>Korvel sample client</h2>"
                                               "<p>Started by the updater with <b>-updater:1</b>.</p>")
                              : QStringLiteral("<h2>Korvel sample client</h2>"
                                               "<p>Started without <b>-updater:1</b>: start the updater instead.</p>"));
    window.setMargin(32);
    window.setWindowTitle(QStringLiteral("Korvel sample client"));
    window.show();
    // Closes by itself so unattended demo runs end.
    const int seconds = qEnvironmentVariableIntValue("KORVEL_SAMPLE_GAME_SECONDS");
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &application, &QCoreApplication::quit);
    return QApplication::exec();
}
