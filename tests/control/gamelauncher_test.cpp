// The game launch on the system it runs on: a program in a game folder whose
// path holds Cyrillic letters and spaces starts there with its argument, and
// the refusals are told apart. On Windows this is the shell's UTF-16 call:
// an ANSI one misses such a folder where the system's code page cannot
// write its name (under Wine with a UTF-8 locale the code page is UTF-8, so
// there only the start itself is shown).
#include "control/gamelauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(GameLaunchResult::Refusal)

namespace {

constexpr int StartTimeoutMs = 30000;

QStringList launchRecord(const QString& folder)
{
    QFile record(folder + QStringLiteral("/launched.txt"));
    if (!record.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class GameLauncherTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsInTheGameFolder();
    void refusals_data();
    void refusals();

private:
    // The probe's file name with this system's suffix ("game.exe" on Windows).
    QString programName() const;

    QString previousFolder;
    std::unique_ptr<QTemporaryDir> root;
    QString gameFolder;
};

QString GameLauncherTest::programName() const
{
    const QString suffix = QFileInfo(QStringLiteral(KORVEL_TEST_PROGRAM_PATH)).suffix();
    return suffix.isEmpty() ? QStringLiteral("game") : QStringLiteral("game.") + suffix;
}

void GameLauncherTest::init()
{
    previousFolder = QDir::currentPath();
    root = std::make_unique<QTemporaryDir>();
    QVERIFY(root->isValid());
    gameFolder = root->filePath(QStringLiteral("Игры Корвел/клиент игры"));
    QVERIFY(QDir().mkpath(gameFolder + QStringLiteral("/bin")));
    QVERIFY(QFile::copy(QStringLiteral(KORVEL_TEST_PROGRAM_PATH),
                        gameFolder + QStringLiteral("/bin/") + programName()));
    QVERIFY(QDir::setCurrent(gameFolder));
}

void GameLauncherTest::cleanup()
{
    QDir::setCurrent(previousFolder);
    root.reset();
}

void GameLauncherTest::startsInTheGameFolder()
{
    const GameLaunchResult result =
        startGameProgram(QStringLiteral("bin\\") + programName(), QStringLiteral("-updater:1"));
    QVERIFY2(result.started, qPrintable(QString::number(result.errorCode)));
    QCOMPARE(result.refusal, GameLaunchResult::Refusal::None);
    QTRY_COMPARE_WITH_TIMEOUT(launchRecord(gameFolder).size(), 2, StartTimeoutMs);
    const QStringList record = launchRecord(gameFolder);
    QCOMPARE(QDir(record.at(0)), QDir(gameFolder));
    QCOMPARE(record.at(1), QStringLiteral("-updater:1"));
}

void GameLauncherTest::refusals_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<GameLaunchResult::Refusal>("refusal");
    QTest::newRow("missing program") << QStringLiteral("bin\\absent.exe") << GameLaunchResult::Refusal::NotFound;
    QTest::newRow("missing folder") << QStringLiteral("nowhere\\game.exe") << GameLaunchResult::Refusal::NotFound;
    QTest::newRow("parent folder") << QStringLiteral("..\\bin\\game.exe")
                                   << GameLaunchResult::Refusal::OutsideGameFolder;
    QTest::newRow("drive") << QStringLiteral("C:\\Windows\\notepad.exe")
                           << GameLaunchResult::Refusal::OutsideGameFolder;
}

void GameLauncherTest::refusals()
{
    QFETCH(QString, program);
    QFETCH(GameLaunchResult::Refusal, refusal);
    const GameLaunchResult result = startGameProgram(program, QStringLiteral("-updater:1"));
    QVERIFY(!result.started);
    QCOMPARE(result.refusal, refusal);
    QVERIFY(result.errorCode != 0);
}

QTEST_GUILESS_MAIN(GameLauncherTest)
#include "gamelauncher_test.moc"
