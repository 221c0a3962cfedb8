// The rules that pick the game folder, the user's remembered choice and the
// lock of one updater per folder, on real folders with HOME and the user's
// configuration folder pointed at fresh ones.
#include "gamefolder/gamefolder.h"
#include "gamefolder/userconfig.h"
#include "platform/filelock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Registering Source as a metatype lets it serve as a QTest data column in choice_data().
Q_DECLARE_METATYPE(GameFolderChoice::Source)

class GameFolderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusal_data();
    void refusal();
    void choice_data();
    void choice();
    void otherFiles_data();
    void otherFiles();
    void candidate();
    void userConfigRemembers();
    void lockIsExclusiveUntilReleased();
    void lockRefusesALinkAtItsName();

private:
    // Joins name under the temporary work folder.
    QString folder(const QString& name) const { return work.filePath(name); }

    QTemporaryDir work;
    QString home;
};

void GameFolderTest::initTestCase()
{
    QVERIFY(work.isValid());
    home = folder(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/Games/Korvel")));
    QVERIFY(QDir().mkpath(folder(QStringLiteral("elsewhere"))));
    // HOME and XDG_CONFIG_HOME are set before any test so the refusal rules and UserConfig see the
    // fresh folders, not the real user's.
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", folder(QStringLiteral("config")).toUtf8());
}

void GameFolderTest::refusal_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("refusal");
    // "<home>" is a placeholder, because the fake home folder's path is only known at run time;
    // refusal() replaces it.
    QTest::newRow("home") << QStringLiteral("<home>") << QStringLiteral("it is the home folder");
    QTest::newRow("home, with a slash at the end") << QStringLiteral("<home>/") << QStringLiteral("it is the home folder");
    // The ".." row shows that a path is resolved before it is compared with the home folder.
    QTest::newRow("home, through ..") << QStringLiteral("<home>/Games/..") << QStringLiteral("it is the home folder");
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("it is the root of a filesystem");
    QTest::newRow("/usr/bin") << QStringLiteral("/usr/bin") << QStringLiteral("it is a system folder");
    QTest::newRow("below /usr") << QStringLiteral("/usr/share/games/korvel") << QStringLiteral("it is a system folder");
    QTest::newRow("/etc") << QStringLiteral("/etc") << QStringLiteral("it is a system folder");
    QTest::newRow("/var/lib") << QStringLiteral("/var/lib/korvel") << QStringLiteral("it is a system folder");
    QTest::newRow("/home itself") << QStringLiteral("/home") << QStringLiteral("it is a system folder");
    QTest::newRow("/tmp itself") << QStringLiteral("/tmp") << QStringLiteral("it is a system folder");
    // Below the home folder and below the shared parents is the player's.
    QTest::newRow("a folder in home") << QStringLiteral("<home>/Games/Korvel") << QString();
    QTest::newRow("a folder in /srv") << QStringLiteral("/srv/korvel") << QString();
    QTest::newRow("a folder in /opt") << QStringLiteral("/opt/korvel") << QString();
    // "/usrgames" starts with the text "/usr" but is not below it, so the comparison must go by
    // whole path components.
    QTest::newRow("/usrgames is no /usr") << QStringLiteral("/usrgames") << QString();
}

void GameFolderTest::refusal()
{
    QFETCH(QString, path);
    QFETCH(QString, refusal);
    QCOMPARE(gameFolderRefusal(QString(path).replace(QStringLiteral("<home>"), home)), refusal);
}

void GameFolderTest::choice_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("working");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<GameFolderChoice::Source>("source");
    QTest::addColumn<QString>("chosen");

    using Source = GameFolderChoice::Source;
    const QString game = QStringLiteral("<home>/Games/Korvel");
    const QString elsewhere = QStringLiteral("<work>/elsewhere");
    // Source tells which of the three inputs won. Here an argument wins over both the working
    // folder and the remembered one.
    QTest::newRow("--game-dir before all") << elsewhere << game << game << Source::Argument << elsewhere;
    // A refused argument does not fall back to the working or remembered folder: the choice is
    // Refused and still names the argument.
    QTest::newRow("--game-dir at home") << QStringLiteral("<home>") << game << game << Source::Refused
                                        << QStringLiteral("<home>");
    QTest::newRow("--game-dir at the root") << QStringLiteral("/") << game << game << Source::Refused << QStringLiteral("/");
    QTest::newRow("started in a game folder") << QString() << elsewhere << game << Source::WorkingFolder << elsewhere;
    // The menu starts the program in the home folder.
    QTest::newRow("started at home") << QString() << QStringLiteral("<home>") << game << Source::Remembered << game;
    QTest::newRow("started at home, nothing remembered") << QString() << QStringLiteral("<home>") << QString()
                                                         << Source::None << QString();
    // A remembered folder that no longer exists is passed over and nothing is chosen.
    QTest::newRow("started at /, remembered one gone") << QString() << QStringLiteral("/")
                                                       << QStringLiteral("<work>/gone") << Source::None << QString();
    // A refused remembered folder gives None rather than Refused; only the argument rows expect
    // Refused.
    QTest::newRow("started at home, home remembered") << QString() << QStringLiteral("<home>")
                                                      << QStringLiteral("<home>") << Source::None << QString();
}

void GameFolderTest::choice()
{
    QFETCH(QString, argument);
    QFETCH(QString, working);
    QFETCH(QString, remembered);
    QFETCH(GameFolderChoice::Source, source);
    QFETCH(QString, chosen);
    // text is taken by value, so both replacements work on a copy.
    const auto path = [this](QString text) {
        return text.replace(QStringLiteral("<home>"), home).replace(QStringLiteral("<work>"), work.path());
    };
    const GameFolderChoice choice = chooseGameFolder(path(argument), path(working), path(remembered));
    QCOMPARE(choice.source, source);
    QCOMPARE(choice.folder, path(chosen));
    // The refusal text is filled exactly when the source is Refused.
    QCOMPARE(choice.refusal.isEmpty(), source != GameFolderChoice::Source::Refused);
}

void GameFolderTest::otherFiles_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("records");
    QTest::addColumn<bool>("others");
    QTest::newRow("empty") << QStringList() << false << false;
    // "korvel-updater" is passed as the program's own name below, so the program, its logs and its
    // lock count as neither records nor other files.
    QTest::newRow("the program and its logs") << QStringList{"korvel-updater", "updater.log", "updater.log.1", "updater.lock"}
                                              << false << false;
    QTest::newRow("a download begun") << QStringList{"tmp/a.lzma", ".korvel~abcdefabcdef"} << false << false;
    QTest::newRow("a player's file") << QStringList{"docs/readme.txt"} << false << true;
    QTest::newRow("a hidden file") << QStringList{".profile"} << false << true;
    // pathlist.xml counts as an updater record and system/game as another file.
    QTest::newRow("a game folder") << QStringList{"pathlist.xml", "system/game"} << true << true;
    // updater.ini alone is a record without being another file.
    QTest::newRow("settings only") << QStringList{"updater.ini"} << true << false;
}

void GameFolderTest::otherFiles()
{
    QFETCH(QStringList, files);
    QFETCH(bool, records);
    QFETCH(bool, others);
    QTemporaryDir game;
    for (const QString& name : files) {
        // Parent folders are made for nested names; each file is left empty, since only names
        // matter here.
        QVERIFY(QDir().mkpath(QFileInfo(game.filePath(name)).path()));
        QFile file(game.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(holdsUpdaterRecords(game.path()), records);
    QCOMPARE(holdsOtherFiles(game.path(), QStringLiteral("korvel-updater")), others);
}

// A folder not made yet: its nearest existing folder tells the space and
// the rights.
void GameFolderTest::candidate()
{
    const FolderCandidate fresh = examineGameFolder(folder(QStringLiteral("elsewhere/new/Korvel")));
    QCOMPARE(fresh.folder, folder(QStringLiteral("elsewhere/new/Korvel")));
    QCOMPARE(fresh.problem, QString());
    QVERIFY(fresh.bytesFree > 0);
    QVERIFY(!QFileInfo::exists(folder(QStringLiteral("elsewhere/new"))));
    QCOMPARE(examineGameFolder(home).problem, QStringLiteral("it is the home folder"));
    // /proc/korvel does not exist, yet it is still refused as a system folder.
    QCOMPARE(examineGameFolder(QStringLiteral("/proc/korvel")).problem, QStringLiteral("it is a system folder"));
}

void GameFolderTest::userConfigRemembers()
{
    // Each UserConfig() is a new object, so every value read back must have gone through the file;
    // before any write the folder is empty.
    QCOMPARE(UserConfig().gameFolder(), QString());
    // The comma and quotes check that the stored text survives the file's quoting.
    QVERIFY(UserConfig().rememberGameFolder(home + QStringLiteral("/Games/Korvel, \"the\" one")));
    QCOMPARE(UserConfig::filePath(), folder(QStringLiteral("config/Korvel/korvel-updater.json")));
    QCOMPARE(UserConfig().gameFolder(), home + QStringLiteral("/Games/Korvel, \"the\" one"));
    // Once per announced version.
    QVERIFY(UserConfig().noteNewerUpdater(QStringLiteral("2.15")));
    QVERIFY(!UserConfig().noteNewerUpdater(QStringLiteral("2.15")));
    QVERIFY(UserConfig().noteNewerUpdater(QStringLiteral("2.16")));
    QCOMPARE(UserConfig().gameFolder(), home + QStringLiteral("/Games/Korvel, \"the\" one"));
    // A damaged file counts as empty.
    QFile file(UserConfig::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Truncated JSON; the following read must give an empty folder rather than fail.
    file.write("{\"game_folder\": [1, ");
    file.close();
    QCOMPARE(UserConfig().gameFolder(), QString());
}

// flock belongs to the open file: a second opening, as another process
// makes, is refused until the first lets go.
void GameFolderTest::lockIsExclusiveUntilReleased()
{
    QTemporaryDir game;
    // tryLock gets a relative name, so the test moves into the temporary folder, and the scope
    // guard restores the old folder even when a QCOMPARE returns early.
    const QString start = QDir::currentPath();
    QVERIFY(QDir::setCurrent(game.path()));
    const auto back = qScopeGuard([start] { QDir::setCurrent(start); });
    using Result = platform::FileLock::Result;
    platform::FileLock first;
    platform::FileLock second;
    QCOMPARE(first.tryLock(QStringLiteral("updater.lock")), Result::Locked);
    // Both locks live in one process, so the refusal shows the lock belongs to each opening, not
    // to the process.
    QCOMPARE(second.tryLock(QStringLiteral("updater.lock")), Result::HeldElsewhere);
    QVERIFY(!second.isLocked());
    first.unlock();
    QCOMPARE(second.tryLock(QStringLiteral("updater.lock")), Result::Locked);
    QCOMPARE(first.tryLock(QStringLiteral("updater.lock")), Result::HeldElsewhere);
}

void GameFolderTest::lockRefusesALinkAtItsName()
{
    QTemporaryDir game;
    const QString start = QDir::currentPath();
    QVERIFY(QDir::setCurrent(game.path()));
    const auto back = qScopeGuard([start] { QDir::setCurrent(start); });
    const QString outside = folder(QStringLiteral("outside.lock"));
    QVERIFY(QFile::link(outside, QStringLiteral("updater.lock")));
    platform::FileLock lock;
    QCOMPARE(lock.tryLock(QStringLiteral("updater.lock")), platform::FileLock::Result::Failed);
    QVERIFY(!QFileInfo::exists(outside));
}

QTEST_GUILESS_MAIN(GameFolderTest)
#include "gamefolder_test.moc"
