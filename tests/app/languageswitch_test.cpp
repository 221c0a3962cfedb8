// The language switch with real processes: the choice must be on disk and
// the single-instance key free by the time the new copy starts.
#include "tests/app/restartprobe.h"
#include "tests/support/commandrun.h"
#include "tests/support/programenvironment.h"
#include "tests/support/tiedprocess.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Starting settings for the host. A confirmed switch must drop current_client_lang_version and
// keep current_client_version. A cancelled switch must leave these bytes exactly as written,
// because the cancel row compares the file byte for byte.
const QByteArray InitialSettings = "[General]\n"
                                   "current_client_version=2.5\n"
                                   "current_client_lang_version=1.5\n"
                                   "last_self_check=1700000000\n";

} // namespace

// Runs the language-switch host as a real child process in a temporary folder, then checks the
// settings it left on disk and the record written by the copy it restarted.
class LanguageSwitchTest : public QObject
{
    Q_OBJECT

private slots:
    void answer_data();
    void answer();
};

// The language and the reply are passed as the host's two arguments. "ok" expects exit code 12 and
// a restart; "cancel" expects 0 and no change at all.
void LanguageSwitchTest::answer_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("english, ok") << "en" << "ok" << 12;
    QTest::newRow("russian, ok") << "ru" << "ok" << 12;
    QTest::newRow("english, cancel") << "en" << "cancel" << 0;
}

void LanguageSwitchTest::answer()
{
    QFETCH(QString, language);
    QFETCH(QString, reply);
    QFETCH(int, exitCode);

    // Each row gets a fresh folder, so a newcopy.txt left by an earlier row can never satisfy
    // waitForRecord or the cancel row's check.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString ini = QDir(folder.path()).filePath("updater.ini");
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(InitialSettings);
    file.close();

    TiedProcess updater;
    updater.setProcessEnvironment(programEnvironment());
    // The restarted copy reads "updater.ini" relative to its working folder, so that folder must
    // be the one holding the test's settings.
    updater.setWorkingDirectory(folder.path());
    updater.start(QStringLiteral(KORVEL_LANGUAGESWITCH_HOST_PATH), {language, reply});
    QVERIFY(updater.waitForFinished(60000));
    // Standard error is read only after the host has finished, so the failure message below shows
    // everything it printed.
    const QByteArray said = updater.readAllStandardError();
    QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
    QVERIFY2(updater.exitCode() == exitCode,
             qPrintable(QStringLiteral("ended with %1; it said:\n").arg(updater.exitCode()) + QString::fromUtf8(said)));

    // Cancel: the settings are unchanged to the byte, and there is no newcopy.txt, so no new copy
    // was started.
    if (exitCode == 0) {
        QCOMPARE(readFileBytes(ini), InitialSettings);
        QVERIFY(!QFile::exists(QDir(folder.path()).filePath("newcopy.txt")));
        return;
    }
    // With IniFormat, keys under [General] are read without a group prefix, so "locale" finds the
    // value the host wrote there.
    const QSettings settings(ini, QSettings::IniFormat);
    QCOMPARE(settings.value("locale").toString(), language);
    QVERIFY(!settings.contains("current_client_lang_version"));
    QCOMPARE(settings.value("current_client_version").toString(), QString("2.5"));

    // What the new copy saw when it started.
    const auto started = RestartProbe::waitForRecord(folder.path(), 20000);
    // "0": the new copy was started with no arguments, as counted by RestartProbe::record.
    QCOMPARE(started.value("arguments"), QString("0"));
    // "1": the old copy had released the single-instance key before the new one tried to take it.
    QCOMPARE(started.value("key_was_free"), QString("1"));
    QCOMPARE(started.value("instance_key"), testInstanceKey());
    QCOMPARE(started.value("locale"), language);
    // The new copy already saw the new locale and no language version, so the choice reached disk
    // before the restart.
    QCOMPARE(started.value("has_lang_version"), QString("0"));
}

QTEST_GUILESS_MAIN(LanguageSwitchTest)
#include "languageswitch_test.moc"
