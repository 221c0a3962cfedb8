#pragma once

#include "tests/control/clientfixture.h"
#include "ui/mainwindow.h"

#include <functional>
#include <memory>

class BasicDialog;
class QLabel;
class QProgressBar;
class QPushButton;

// The published client of ClientFixture, with one MainWindow driven
// in-process in each fresh game folder.
class WindowFixture : public ClientFixture
{
public:
    WindowFixture();
    ~WindowFixture();

    // Closes the window, then gives a fresh game folder.
    void newGameFolder();

    // Shows a new window and, unless told otherwise, starts it.
    MainWindow& openWindow(bool start = true);
    void closeWindow();
    RunController* controller() const { return window->runController(); }
    bool waitForOptions();
    bool waitForCompletion(int timeoutMs = 30000);
    // True when no run starts within a while after the options arrived.
    bool staysIdle();

    QLabel* status() const;
    QPushButton* button(const char* name) const;
    QProgressBar* bar(const char* name) const;
    bool buttonsReady() const;   // start and file check enabled, cancel disabled
    bool buttonsRunning() const; // the opposite

    // Calls `handler` once with the next prompt that shows modally while the
    // current window lives.
    void whenPromptShows(const std::function<void(BasicDialog*)>& handler);
    // The visible button with this look; without one, closes the prompt and
    // gives null.
    static QPushButton* promptButton(BasicDialog* dialog, const QString& styleSheet);
    static QString promptText(BasicDialog* dialog);
    int visiblePrompts() const;
    // Runs the application's event loop after `action` until something ends
    // it; returns its exit code, or -1 after the timeout.
    int runUntilQuit(const std::function<void()>& action, int timeoutMs = 20000);

    std::unique_ptr<MainWindow> window;
};
