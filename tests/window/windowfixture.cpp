/*
 * Drives one MainWindow in-process for the window tests, on top of ClientFixture's game folders.
 * openWindow replaces any earlier window with a fresh one whose run configuration has no automatic
 * retries and takes its engine timings from everyStepReported. closeWindow, which the destructor
 * and newGameFolder also call, destroys the window and flushes deferred deletions. The wait
 * helpers poll the window's title or status label through QTest, and the other helpers find child
 * widgets by object name, style sheet or visibility. Every non-static helper dereferences window,
 * so openWindow must come first.
 */
#include "tests/window/windowfixture.h"

#include "control/programend.h"
#include "ui/basicdialog.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

WindowFixture::WindowFixture()
{
    Q_INIT_RESOURCE(resources);
    // Keeps QApplication from quitting when the last window closes, as closeWindow does between
    // steps of a test.
    QApplication::setQuitOnLastWindowClosed(false);
}

WindowFixture::~WindowFixture()
{
    closeWindow();
}

void WindowFixture::newGameFolder()
{
    closeWindow();
    ClientFixture::newGameFolder();
}

MainWindow& WindowFixture::openWindow(bool start)
{
    // The earlier window goes first, so that the findChild lookups below only ever see the new
    // one.
    closeWindow();
    RunConfiguration configuration(QStringLiteral("ru"));
    // Failures reach the window's prompt at once; the automatic retries
    // before it are the run controller's own tests.
    configuration.automaticRetries = 0;
    configuration.engineTimings = everyStepReported();
    window = std::make_unique<MainWindow>(configuration);
    window->show();
    // With start false the test can prepare things before the window begins its run.
    if (start)
        window->start();
    return *window;
}

void WindowFixture::closeWindow()
{
    // Destroying the window also destroys its children, including any poll timers left by
    // whenPromptShows.
    window.reset();
    // Deferred deletions (a stopped engine, a closed prompt) happen now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool WindowFixture::waitForOptions()
{
    return QTest::qWaitFor([this] { return window->windowTitle() == QLatin1String("Korvel Online"); },
                           10000);
}

bool WindowFixture::waitForCompletion(int timeoutMs)
{
    return QTest::qWaitFor([this] { return status()->text() == QLatin1String("Completed."); },
                           timeoutMs);
}

bool WindowFixture::staysIdle()
{
    if (!waitForOptions())
        return false;
    // The decision follows 50 ms after the options.
    QTest::qWait(400);
    // Idle means both that no patch list was requested and that the cancel button never became
    // enabled.
    return patchListRequests() == 0 && !button("pbFileCheckCancel")->isEnabled();
}

QLabel* WindowFixture::status() const
{
    return window->findChild<QLabel*>(QStringLiteral("lbCurrentDownloading"));
}

QPushButton* WindowFixture::button(const char* name) const
{
    return window->findChild<QPushButton*>(QLatin1String(name));
}

QProgressBar* WindowFixture::bar(const char* name) const
{
    return window->findChild<QProgressBar*>(QLatin1String(name));
}

bool WindowFixture::buttonsReady() const
{
    return button("pbGameStart")->isEnabled() && button("pbFileCheck")->isEnabled()
           && !button("pbFileCheckCancel")->isEnabled();
}

bool WindowFixture::buttonsRunning() const
{
    return !button("pbGameStart")->isEnabled() && !button("pbFileCheck")->isEnabled()
           && button("pbFileCheckCancel")->isEnabled();
}

void WindowFixture::whenPromptShows(const std::function<void(BasicDialog*)>& handler)
{
    auto* poll = new QTimer(window.get());
    poll->setInterval(10);
    MainWindow* owner = window.get();
    // The timer is the connection's context and the window is its parent, so the handler can never
    // run after the window is gone.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, handler, owner] {
        // The window's prompts are child panels of it, not windows of their
        // own, so they are looked for among its children.
        BasicDialog* dialog = nullptr;
        const QList<BasicDialog*> prompts = owner->findChildren<BasicDialog*>();
        // If several prompts are visible, the last one found is handed over.
        for (BasicDialog* candidate : prompts)
            if (candidate->isVisible())
                dialog = candidate;
        if (!dialog)
            return;
        // Stopping and scheduling deletion before the handler runs means it is called once, even
        // if it spins the event loop itself.
        poll->stop();
        poll->deleteLater();
        handler(dialog);
    });
    poll->start();
}

QPushButton* WindowFixture::promptButton(BasicDialog* dialog, const QString& styleSheet)
{
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    for (QPushButton* candidate : buttons) {
        // isVisibleTo judges visibility relative to the dialog, not the screen, so the answer does
        // not depend on whether the prompt is shown yet.
        if (candidate->isVisibleTo(dialog) && candidate->styleSheet() == styleSheet)
            return candidate;
    }
    // Nothing to answer with: close the prompt so that the test goes on.
    dialog->close();
    return nullptr;
}

QString WindowFixture::promptText(BasicDialog* dialog)
{
    return dialog->findChild<QLabel*>(QStringLiteral("lbText"))->text();
}

int WindowFixture::visiblePrompts() const
{
    int count = 0;
    const QList<BasicDialog*> dialogs = window->findChildren<BasicDialog*>();
    for (BasicDialog* dialog : dialogs)
        count += dialog->isVisible() ? 1 : 0;
    return count;
}

int WindowFixture::runUntilQuit(const std::function<void()>& action, int timeoutMs)
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // exit(-1) makes the loop return -1, which tells a timeout apart from the program's own exit
    // codes.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    watchdog.start(timeoutMs);
    // A zero-delay shot queues the action so that it runs only once the loop below is running.
    QTimer::singleShot(0, action);
    // The program's own loop: it ends where the controller ends the program.
    return ::runUntilQuit(*controller());
}
