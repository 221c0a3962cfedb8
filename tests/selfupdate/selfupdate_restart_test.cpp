// The self-update with real processes: a stand-in updater (selfupdate_host)
// is copied into a game folder and replaces itself with a small program
// (newcopy) from a signed archive on the loopback server.
#include "tests/app/restartprobe.h"
#include "tests/lzma/lzmatestsupport.h"
#include "tests/support/commandrun.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/programenvironment.h"
#include "tests/support/tiedprocess.h"
#include "trust/updatesignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs one updater copy to its end; returns its exit code, -1 when it hangs.
struct Run
{
    int exitCode = -1;
    QString output;
};

Run runUpdater(const QString& program, const QStringList& arguments, const QString& folder)
{
    TiedProcess process;
    process.setProcessEnvironment(programEnvironment());
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

} // namespace

class SelfUpdateRestartTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void replacesItselfAndRestarts();
    void replacesItselfWhereItLies();
    void failedUpdateKeepsTheOldUpdater();
    void pendingRenameIsFinished();

private:
    // Copies the stand-in updater into the game folder under `name`.
    QString installHost(const QString& name);
    QStringList argumentsFor(const QByteArray& path, const QString& version, const QString& localName,
                             const QByteArray& archive);

    LoopbackHttpServer server;
    UpdateSignature::KeyPair key;
    QByteArray newProgram;
    QByteArray archive;
    QScopedPointer<QTemporaryDir> folder;
};

void SelfUpdateRestartTest::initTestCase()
{
    QVERIFY(server.start());
    key = UpdateSignature::generateKeyPair();
    QVERIFY(!key.publicKey.isEmpty());
    newProgram = readFileBytes(QStringLiteral(KORVEL_NEWCOPY_PATH));
    QVERIFY(!newProgram.isEmpty());
    archive = LzmaTest::liblzmaDeclared(newProgram, {});
}

void SelfUpdateRestartTest::init()
{
    folder.reset(new QTemporaryDir);
    QVERIFY(folder->isValid());
}

QString SelfUpdateRestartTest::installHost(const QString& name)
{
    const QString path = QDir(folder->path()).filePath(name);
    QFile::copy(QStringLiteral(KORVEL_SELFUPDATE_HOST_PATH), path);
    return path;
}

QStringList SelfUpdateRestartTest::argumentsFor(const QByteArray& path, const QString& version,
                                                const QString& localName, const QByteArray& body)
{
    server.setResponse(path, CannedResponse{200, body, {}});
    return {server.url(QString::fromLatin1(path)), version, localName,
            UpdateSignature::sign(UpdateSignature::releaseMessage(body, version, localName), key.privateKeyPem),
            key.publicKey};
}

void SelfUpdateRestartTest::replacesItselfAndRestarts()
{
    const QString name = QStringLiteral("Korvel Updater"); // a space survives the restart
    const QString updater = installHost(name);
    const Run run = runUpdater(updater, argumentsFor("/updater/new.lzma", "2.15", name, archive), folder->path());
    QCOMPARE(run.exitCode, 12);
    QCOMPARE(run.output.trimmed(), QString("restarting"));

    // The old copy lingers until the new one has reported: the new one found
    // the key free while the old one was still alive.
    const auto started = RestartProbe::waitForRecord(folder->path(), 20000);
    QCOMPARE(started.value("arguments"), QString("0"));
    QCOMPARE(started.value("key_was_free"), QString("1"));
    QCOMPARE(started.value("instance_key"), testInstanceKey());

    QCOMPARE(readFileBytes(updater), newProgram);
    QVERIFY(QFileInfo(updater).isExecutable());
    const QStringList left = QDir(folder->path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, QStringList({name, QStringLiteral("newcopy.txt")}));
}

// Started in a game folder of its own, the updater is replaced in its own
// folder, and the new copy starts in the game folder; nothing of the
// replacement lands there.
void SelfUpdateRestartTest::replacesItselfWhereItLies()
{
    const QString name = QStringLiteral("korvel-updater");
    const QString updater = installHost(name);
    QTemporaryDir game;
    const Run run = runUpdater(updater, argumentsFor("/updater/new.lzma", "2.15", name, archive), game.path());
    QCOMPARE(run.exitCode, 12);
    QCOMPARE(run.output.trimmed(), QString("restarting"));
    const auto started = RestartProbe::waitForRecord(game.path(), 20000);
    QCOMPARE(started.value("key_was_free"), QString("1"));

    QCOMPARE(readFileBytes(updater), newProgram);
    QCOMPARE(QDir(folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList(name));
    QCOMPARE(QDir(game.path()).entryList(QDir::Files | QDir::Hidden), QStringList("newcopy.txt"));
}

// A signed archive that does not unpack: the message, and the old updater
// still there and still working.
void SelfUpdateRestartTest::failedUpdateKeepsTheOldUpdater()
{
    const QString name = QStringLiteral("korvel-updater");
    const QString updater = installHost(name);
    const QByteArray before = readFileBytes(updater);
    QByteArray broken = archive.left(archive.size() / 2);

    Run run = runUpdater(updater, argumentsFor("/updater/broken.lzma", "2.15", name, broken), folder->path());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.contains("message: Downloaded archive is corrupted. Please, try to relaunch updater."),
             qPrintable(run.output));
    QCOMPARE(readFileBytes(updater), before);
    QCOMPARE(QDir(folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList(name));

    run = runUpdater(updater, argumentsFor("/updater/broken.lzma", "2.14", name, broken), folder->path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output.trimmed(), QString("without"));
}

// Started as "<name>.new.exe", the updater removes "<name>.exe" and takes the
// announced name.
void SelfUpdateRestartTest::pendingRenameIsFinished()
{
    const QString updater = installHost(QStringLiteral("korvel.new.exe"));
    const QByteArray program = readFileBytes(updater);
    QFile stale(QDir(folder->path()).filePath("korvel.exe"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    const Run run = runUpdater(updater, argumentsFor("/updater/new.lzma", "2.14", "korvel-updater", archive),
                               folder->path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QDir(folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList("korvel-updater"));
    QCOMPARE(readFileBytes(QDir(folder->path()).filePath("korvel-updater")), program);
}

QTEST_GUILESS_MAIN(SelfUpdateRestartTest)
#include "selfupdate_restart_test.moc"
