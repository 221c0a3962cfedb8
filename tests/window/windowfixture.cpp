#include "tests/window/windowfixture.h"

#include "updater/updater.h"

#include "options/optionsfileloader.h"
#include "tests/updater/engineharness.h"
#include "ui/basicdialog.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

namespace {

QMutex logMutex;
QStringList logLines;

void collectLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&logMutex);
    logLines.append(message);
    // KORVEL_TEST_LOG=1 shows the program's debug lines while a test runs.
    static const bool echo = qEnvironmentVariableIntValue("KORVEL_TEST_LOG") != 0;
    if (echo)
        fprintf(stderr, "  log: %s\n", qPrintable(message));
}

} // namespace

RemoteOptions& MainWindowTestAccess::options(MainWindow& window)
{
    return window.optionsLoader->options;
}

void MainWindowTestAccess::updaterProgress(MainWindow& window, float item, int index, int total,
                                           QString message)
{
    window.onUpdaterProgress(item, 0.0f, index, total, message);
}

void MainWindowTestAccess::decompressionProgress(MainWindow& window, float progress)
{
    window.onFileDecompressionProgress(progress);
}

void MainWindowTestAccess::optionsProgress(MainWindow& window, qlonglong current, qlonglong total)
{
    window.optionsFileProgress(current, total);
}

void MainWindowTestAccess::networkError(MainWindow& window, QNetworkReply::NetworkError code)
{
    window.onNetworkError(code);
}

QByteArray noise(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(generator.generate() & 0xFF);
    return bytes;
}

WindowFixture::WindowFixture()
    : guard(QStringLiteral("KorvelUpdaterWindowTest"))
{
    Q_INIT_RESOURCE(resources);
    // The window's tests follow every step the engine reports.
    Updater::progressIntervalMs = 0;
    QApplication::setQuitOnLastWindowClosed(false);
    if (!server.start() || !published.isValid())
        qFatal("cannot start the loopback server");
    server.serveDirectory(published.path());
    qputenv("KORVEL_OPTIONS_URL", server.url(QStringLiteral("/updater/options.v2.xml")).toUtf8());
    qputenv("KORVEL_NEWS_URL", server.url(QStringLiteral("/news")).toUtf8());

    contentA = noise(3000, 1);
    contentB = noise(300 * 1024, 2); // big enough to be cut in the middle
    contentRu = "language file\r\n";
    contentGame = readFileBytes(QStringLiteral(KORVEL_TEST_GAME_PATH));
    if (contentGame.isEmpty())
        qFatal("test game program missing");
    publish();
}

WindowFixture::~WindowFixture()
{
    closeWindow();
    qInstallMessageHandler(nullptr);
}

void WindowFixture::publish()
{
    const QString root = published.path();
    PublishedClient client(root + QStringLiteral("/client"));
    entryA = client.add(QStringLiteral("data\\a.bin"), contentA);
    entryB = client.add(QStringLiteral("data\\b.bin"), contentB);
    entryGame = client.add(QStringLiteral("system\\game"), contentGame);
    client.writeList();
    clientEntries = client.entries;

    PublishedClient language(root + QStringLiteral("/ru"));
    entryRu = language.add(QStringLiteral("lang\\ru.txt"), contentRu);
    language.writeList();

    const QString options = QStringLiteral(
        "<options>\n"
        " <title>Korvel Online</title>\n"
        " <patchlist id=\"1\" version=\"3\">%1/client/</patchlist>\n"
        " <patchlist id=\"2\" version=\"2\" lang=\"ru\">%1/ru/</patchlist>\n"
        " <run><program>system\\game</program></run>\n"
        " <hard_check><mask>system\\*</mask></hard_check>\n"
        "</options>\n").arg(server.baseUrl());
    writeFile(root + QStringLiteral("/updater/options.v2.xml"), options.toUtf8());
}

void WindowFixture::republishClientList(const std::function<void(QList<PatchEntry>&)>& edit)
{
    PublishedClient client(published.path() + QStringLiteral("/client"));
    client.entries = clientEntries;
    edit(client.entries);
    client.writeList();
}

void WindowFixture::newGameFolder()
{
    closeWindow();
    base = std::make_unique<QTemporaryDir>();
    QDir(base->path()).mkdir(QStringLiteral("game"));
    if (!QDir::setCurrent(gameFolder()))
        qFatal("cannot enter the game folder");
    server.clearFaults();
    server.clearRequests();
    // Installed here rather than at construction, which comes before the
    // test library installs its own.
    qInstallMessageHandler(collectLog);
    QMutexLocker lock(&logMutex);
    logLines.clear();
}

QString WindowFixture::gameFolder() const
{
    return baseFolder() + QStringLiteral("/game");
}

QString WindowFixture::baseFolder() const
{
    return QDir(base->path()).canonicalPath();
}

void WindowFixture::installLocal(const PatchEntry& entry)
{
    QByteArray content = contentA;
    if (entry.filename == entryB.filename)
        content = contentB;
    else if (entry.filename == entryRu.filename)
        content = contentRu;
    else if (entry.filename == entryGame.filename)
        content = contentGame;
    writeFile(diskPath(entry.filename), content);
}

void WindowFixture::installCurrentClient()
{
    installLocal(entryA);
    installLocal(entryGame);
    installLocal(entryRu);
    QByteArray damaged = contentB;
    damaged[100] = char(damaged[100] ^ 0x5A);
    writeFile(diskPath(entryB.filename), damaged);
    writeLocalList({entryB, entryGame, entryRu});
}

void WindowFixture::writeLocalList(const QList<PatchEntry>& records)
{
    QByteArray xml = "<list>\n";
    for (const PatchEntry& e : records) {
        xml += QStringLiteral(" <archive filename=\"%1\" size=\"%2\" checksum=\"%3\" original=\"%4\"/>\n")
                   .arg(e.filename)
                   .arg(e.size)
                   .arg(formatCrcText(e.checksum), formatCrcText(e.original))
                   .toUtf8();
    }
    writeFile(QStringLiteral("pathlist.xml"), xml + "</list>\n");
}

void WindowFixture::writeIni(const QByteArray& text)
{
    writeFile(QStringLiteral("updater.ini"), "[General]\n" + text);
}

QString WindowFixture::iniValue(const QString& key) const
{
    const QString text = QString::fromUtf8(readFileBytes(QStringLiteral("updater.ini")));
    const QString prefix = key + QLatin1Char('=');
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return QString();
}

MainWindow& WindowFixture::openWindow(bool start)
{
    closeWindow();
    window = std::make_unique<MainWindow>(&guard, QStringLiteral("ru"));
    window->show();
    if (start)
        window->start();
    return *window;
}

void WindowFixture::closeWindow()
{
    window.reset();
    // Let deferred deletions (a stopped engine, a closed prompt) happen now.
    QTest::qWait(20);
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
    return patchListRequests() == 0 && !button("pbFileCheckCancel")->isEnabled();
}

QStringList WindowFixture::downloadedFiles() const
{
    QStringList names;
    for (const RecordedRequest& request : server.requests()) {
        if (!request.path.endsWith(".lzma"))
            continue;
        QString name = QString::fromUtf8(request.path);
        name = name.mid(name.indexOf(QLatin1Char('/'), 1) + 1); // drop /client or /ru
        name.chop(5);
        names.append(name.replace(QLatin1Char('/'), QLatin1Char('\\')));
    }
    return names;
}

int WindowFixture::patchListRequests() const
{
    int count = 0;
    for (const RecordedRequest& request : server.requests())
        count += request.path.endsWith("/patchlist.xml") ? 1 : 0;
    return count;
}

QStringList WindowFixture::logLinesStartingWith(const QString& prefix) const
{
    QMutexLocker lock(&logMutex);
    QStringList found;
    for (const QString& line : qAsConst(logLines))
        if (line.startsWith(prefix))
            found.append(line);
    return found;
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
    QObject::connect(poll, &QTimer::timeout, poll, [poll, handler, owner] {
        // The window's prompts are child panels of it, not windows of their
        // own, so they are looked for among its children.
        BasicDialog* dialog = nullptr;
        const QList<BasicDialog*> prompts = owner->findChildren<BasicDialog*>();
        for (BasicDialog* candidate : prompts)
            if (candidate->isVisible())
                dialog = candidate;
        if (!dialog)
            return;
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
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    watchdog.start(timeoutMs);
    QTimer::singleShot(0, action);
    return QCoreApplication::exec();
}
