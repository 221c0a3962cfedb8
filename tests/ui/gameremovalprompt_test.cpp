// Removing the game from the window: the question says what goes, and
// only a yes removes it; the outcome is told before the window may close.
#include "tests/support/commandrun.h"
#include "ui/basicdialog.h"
#include "ui/gameremovalprompt.h"
#include "updater/localfilelist.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class GameRemovalPromptTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answer_data();
    void answer();
};

namespace {

// Returns the first visible BasicDialog under the window. The question and then the outcome
// message are both found this way, so the test expects one of them to be showing at a time.
BasicDialog* shownPrompt(QWidget& window)
{
    const QList<BasicDialog*> prompts = window.findChildren<BasicDialog*>();
    for (BasicDialog* prompt : prompts) {
        if (prompt->isVisible())
            return prompt;
    }
    return nullptr;
}

// The dialog's message is read from its child label named lbText.
QString promptText(BasicDialog* prompt)
{
    return prompt->findChild<QLabel*>(QStringLiteral("lbText"))->text();
}

// Clicks the named button (btnOk or btnCancel) with the left mouse button, the same way a user
// would.
void press(BasicDialog* prompt, const char* button)
{
    QTest::mouseClick(prompt->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
}

} // namespace

void GameRemovalPromptTest::initTestCase()
{
    Q_INIT_RESOURCE(resources);
}

void GameRemovalPromptTest::answer_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<bool>("removed");
    QTest::newRow("yes") << QByteArray("btnOk") << true;
    QTest::newRow("no") << QByteArray("btnCancel") << false;
}

void GameRemovalPromptTest::answer()
{
    QFETCH(QByteArray, button);
    QFETCH(bool, removed);
    QTemporaryDir gameFolder;
    QVERIFY(gameFolder.isValid());
    const QString startFolder = QDir::currentPath();
    // The prompt works in the current folder and the text names it. The scope guard below restores
    // the starting folder even when a QVERIFY returns early.
    QVERIFY(QDir::setCurrent(gameFolder.path()));
    auto back = qScopeGuard([&startFolder] { QDir::setCurrent(startFolder); });
    {
        // The list lives in its own block, so its lifetime ends before the files are written and
        // the prompt runs.
        LocalFileList list(QStringLiteral("pathlist.xml"));
        // Two game entries. The name in the list uses a backslash, while the file on disk goes
        // under system/.
        for (const char* name : {"korvel.exe", "system\\engine.dll"})
            list.recordEntry({QString(), QLatin1String(name), 1, 2, 3, {}, -1});
    }
    // Writes two game files and two others. After a yes only savegame.dat is left, so korvel.exe,
    // system/engine.dll, updater.ini and pathlist.xml are the files that go.
    for (const char* name : {"korvel.exe", "system/engine.dll", "updater.ini", "savegame.dat"})
        QVERIFY(writeFileBytes(QLatin1String(name), "x"));

    QWidget window;
    window.resize(1024, 680);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* prompt = new GameRemovalPrompt(&window);
    // The spy is attached before ask, so no finished signal can be missed.
    QSignalSpy finished(prompt, &GameRemovalPrompt::finished);
    prompt->ask();

    BasicDialog* question = shownPrompt(window);
    QVERIFY(question);
    const QString text = promptText(question);
    QVERIFY2(text.contains(QDir::toNativeSeparators(QDir::currentPath())), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("2 game files and 2 files of the updater")), qPrintable(text));
    press(question, button.constData());

    if (removed) {
        // The outcome dialog may appear only after the event loop runs, so the check retries until
        // a visible prompt shows up.
        QTRY_VERIFY(shownPrompt(window));
        QVERIFY2(promptText(shownPrompt(window)).contains(QStringLiteral("removed: 2 files")),
                 qPrintable(promptText(shownPrompt(window))));
        // finished must not fire while the outcome is still on screen; it comes only after that
        // dialog's OK.
        QCOMPARE(finished.size(), 0); // told first
        press(shownPrompt(window), "btnOk");
    }
    QTRY_COMPARE(finished.size(), 1);
    // The signal's single argument says whether the files were removed.
    QCOMPARE(finished.at(0).at(0).toBool(), removed);
    QStringList expected{"savegame.dat"};
    if (!removed)
        expected = QStringList{"korvel.exe", "pathlist.xml", "savegame.dat", "system/engine.dll", "updater.ini"};
    QCOMPARE(readTree(QStringLiteral(".")).keys(), expected);
}

QTEST_MAIN(GameRemovalPromptTest)
#include "gameremovalprompt_test.moc"
