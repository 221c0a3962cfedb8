// The translation catalogues as built into the bundle: every entry with its
// context, looked up the way the program does, the English fallback of a
// bundle without the Russian catalogue, and no text of the program missing
// from either catalogue.
#include "process/catalogue.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Messages gathered while collect is installed as the message handler; cleared before each
// capture.
QStringList logged;
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged << message;
}

// The lookup the program makes: through the application's installed translator.
QString translated(QTranslator& translator, const char* context, const QString& source)
{
    // While installed, the translator is what QCoreApplication::translate consults. It is removed
    // at once so that the two translators never stack and each lookup sees only one.
    QCoreApplication::installTranslator(&translator);
    // When no installed translator has the entry, QCoreApplication::translate returns the source
    // text itself.
    const QString text = QCoreApplication::translate(context, source.toUtf8().constData());
    QCoreApplication::removeTranslator(&translator);
    return text;
}

// "context: source" of every message of a Qt translation source file.
QSet<QString> catalogueTexts(const QString& path)
{
    // A file that cannot be opened gives an empty set. This is why the scanned file's set is
    // checked for being non-empty.
    QSet<QString> texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Each context name applies to every source that follows it until the next name element.
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            texts.insert(context + QLatin1String(": ") + xml.readElementText());
    }
    return texts;
}

} // namespace

// Both catalogues are loaded once in initTestCase and shared by every row of entry.
class CatalogueTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entry_data();
    void entry();
    void missingCatalogueFallsBackToEnglish();
    void everyTextOfTheProgramIsTranslated_data();
    void everyTextOfTheProgramIsTranslated();

private:
    QTranslator russian;
    QTranslator english;
};

void CatalogueTest::initTestCase()
{
    // Registers the resource bundle named "resources" so that loadCatalogue can find the
    // catalogues in it.
    Q_INIT_RESOURCE(resources);
    logged.clear();
    // Any message logged while the two catalogues load fails the test case, and the messages are
    // shown.
    qInstallMessageHandler(collect);
    loadCatalogue(russian, QStringLiteral("ru"));
    loadCatalogue(english, QStringLiteral("en"));
    // A null handler puts Qt's default message output back.
    qInstallMessageHandler(nullptr);
    QVERIFY2(logged.isEmpty(), qPrintable(logged.join('\n')));
    // An empty translator means nothing was loaded into it.
    QVERIFY(!russian.isEmpty());
    QVERIFY(!english.isEmpty());
}

// A null English text: the entry is absent from the English catalogue.
void CatalogueTest::entry_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("russian");
    QTest::addColumn<QString>("english");

    // Rows are named "context: source", so the same source under two contexts still gives two
    // rows. The "could not be verified" text under MainWindow and Updater is one such case.
    const auto row = [](const char* context, const char* source, const char* russian, const char* english) {
        QTest::addRow("%s: %s", context, source)
            << QByteArray(context) << QString::fromUtf8(source) << QString::fromUtf8(russian)
            << (english ? QString::fromUtf8(english) : QString());
    };
    // For these rows the English catalogue must hold an entry equal to the source, not merely lack
    // one.
    const auto same = [&row](const char* context, const char* source, const char* russian) {
        row(context, source, russian, source);
    };

    same("MainWindow", "? Mb/s", "? Mb/s");
    same("MainWindow", "Are you really want to cancel update?", "Вы уверены, что хотите отменить обновление?");
    same("MainWindow",
         "Are you sure you want to switch language? Application needed to be restarted in order to apply changes.",
         "Вы уверены, что хотите сменить язык? Приложение будет перезапущено для того, чтобы изменения вступили в силу.");
    same("MainWindow", "Completed.", "Завершено.");
    same("MainWindow", "Connection has broken or server was shut down for maintenance.",
         "Соединение прервано или сервер был отключен на профилактику.");
    same("MainWindow", "Initialization...", "Инициализация...");
    same("MainWindow", "Update has been failed due to server maintenance. \nDo you want to launch game or retry update?",
         "Обновление было прервано по причине отсутствия связи с сервером. \nХотите перезапустить обновление или запустить игру?");
    same("MainWindow", "The update information could not be verified. The game files were not changed.",
         "Не удалось проверить подлинность данных обновления. Файлы игры не изменены.");
    same("MainWindow", "Update is in progress. Are you sure you want to quit?",
         "Игра обновляется. Вы уверены, что хотите выйти?");
    same("MainWindow", "Updating system/korvel.exe", "Обновление system/korvel.exe");
    same("MainWindow", "v1.0", "v1.0");
    same("MainWindow", "Ready to launch.", "Готово к запуску.");
    same("MainWindow", "Brinmoor", "Brinmoor");

    same("RunController", "The game program %1 could not be started: %2",
         "Не удалось запустить программу игры %1: %2");
    same("RunController", "the file does not exist.", "файл не найден.");
    same("RunController", "it may not be run (permission denied).", "нет прав на её запуск.");
    same("RunController", "the file is not a program this system can run.",
         "файл не является программой, которую может запустить эта система.");
    same("RunController", "its path leads out of the game folder.", "её путь ведёт за пределы папки игры.");
    same("RunController", "system error %1.", "системная ошибка %1.");

    same("SelfUpdate", "Downloaded archive is corrupted. Please, try to relaunch updater.",
         "Загруженный архив поврежден. Пожалуйста, перезапустите апдейтер.");
    same("SelfUpdate",
         "Failed to recieve update information. Network connection unavailable or server shut down for maintenance.",
         "Не удалось получить информацию об обновлении. Сеть не доступна или сервер отключен на обслуживание.");
    same("SelfUpdate",
         "Failed to save downloaded archive. Please, try to run application with administrative rights.",
         "Не удалось сохранить загруженный архив. Пожалуйста, запустите приложение с правами администратора.");
    same("SelfUpdate",
         "The updater update cannot be verified. Please, download the updater again from the game's site.",
         "Не удалось проверить обновление апдейтера. Пожалуйста, скачайте апдейтер заново с сайта игры.");
    same("SelfUpdate", "Updater was failed to load update information.",
         "Апдейтеру не удалось загрузить информацию об обновлении.");
    same("SelfUpdateDialog", "Updater checks for self updates.\nPlease, wait...",
         "Приложение проверяет доступные обновления.\nПожалуйста, подождите...");

    same("Updater", "Checking file %1", "Проверка файла %1");
    same("Updater",
         "File %1 lies behind a link that leads out of the game folder. Please, remove the link and repeat update.",
         "Файл %1 находится за ссылкой, ведущей из папки игры. Пожалуйста, удалите ссылку и повторите обновление.");
    same("Updater", "The update information could not be verified. The game files were not changed.",
         "Не удалось проверить подлинность данных обновления. Файлы игры не изменены.");
    same("Updater", "Downloaded patch file %1 is corrupted. Please, try to relaunch updater or repeat update.",
         "Загруженный патч-файл %1 повреджен. Пожалуйста, запустите обновление заново.");
    same("Updater", "Downloading file %1", "Загрузка файла %1");
    // The only row whose English text differs from its source, "MB" against "Mb".
    row("Updater", "Downloading file %1 (%2/%3 MB)", "Загрузка файла %1 (%2/%3 Мб)",
        "Downloading file %1 (%2/%3 Mb)");
    same("Updater", "Failed remove file: %1. Please, remove the file and restart downloading. Code: %2.",
         "Не удалось удалить файл: %1. Пожалуйста, удалите файл и перезапустите загрузку. Код Ошибки: %2.");
    same("Updater", "Failed to load patch list. Please, try again or relaunch updater.",
         "Не удалось загрузить патч-инфо. Пожалуйста, попробуйте перезапустить обновление.");
    same("Updater", "Failed to save downloaded file to disk. Please, try again or relaunch updater.",
         "Не удалось сохранить файл на диск. Пожалуйсте, попробуйте перезапустить обновление.");
    same("Updater", "Failed to unpack archive file: %1. Please, restart downloading.",
         "Не удалось распаковать архив: %1. Пожалуйста, перезапустить загрузку.");
    same("Updater", "Loading patch list...", "Загрузка патч-инфо...");
    same("Updater",
         "Updater failed to create temporary directory for downloaded files. Please, try to run updater with administrative rights.",
         "Апдейтеру не удалось создать директорию для временного хранения загружаемых файлов.");
    same("Updater", "Updating file %1", "Обновление файла %1");
    same("Updater",
         "Not enough free disk space for the update: %1 more is needed. Please, free some space and repeat update.",
         "Недостаточно свободного места на диске для обновления: нужно ещё %1. Пожалуйста, освободите место и повторите обновление.");
    same("Updater", "%1 MB", "%1 МБ");
    same("Updater", "%1 GB", "%1 ГБ");
}

void CatalogueTest::entry()
{
    QFETCH(QByteArray, context);
    QFETCH(QString, source);
    QFETCH(QString, russian);
    QFETCH(QString, english);

    // Kept in a named variable so that its constData stays valid for each translate call below.
    const QByteArray sourceBytes = source.toUtf8();
    // The Russian text is checked both through the application's lookup and directly on the
    // translator.
    QCOMPARE(translated(this->russian, context.constData(), source), russian);
    QCOMPARE(this->russian.translate(context.constData(), sourceBytes.constData()), russian);
    // Nothing leaks into another context.
    QVERIFY(this->russian.translate("OtherContext", sourceBytes.constData()).isNull());

    // Directly, the English translator gives its entry, or a null string when the entry is absent.
    QCOMPARE(this->english.translate(context.constData(), sourceBytes.constData()), english);
    // Through the application, an absent English entry falls back to the source text.
    QCOMPARE(translated(this->english, context.constData(), source), english.isNull() ? source : english);
}

// A bundle without "/locale/app_ru.qm": one "Failed to load" line, then the
// English source texts.
void CatalogueTest::missingCatalogueFallsBackToEnglish()
{
    // Unregisters the bundle so that loadCatalogue finds no Russian catalogue. It is registered
    // again before any check, so a failing check cannot leave it missing.
    Q_CLEANUP_RESOURCE(resources);
    logged.clear();
    qInstallMessageHandler(collect);
    QTranslator translator;
    loadCatalogue(translator, QStringLiteral("ru"));
    qInstallMessageHandler(nullptr);
    Q_INIT_RESOURCE(resources);

    // Exactly one message, the failure to load the Russian catalogue.
    QCOMPARE(logged, QStringList(QStringLiteral("Failed to load \"app_ru\" locale")));
    QVERIFY(translator.isEmpty());
    // An empty translator leaves the source text, so the English text shows.
    QCOMPARE(translated(translator, "MainWindow", QStringLiteral("Completed.")), QStringLiteral("Completed."));
}

// The texts the program translates, as Qt's own extractor finds them in
// the sources and forms, must each have an entry in both catalogues: a text
// without one shows in English to Russian players.
void CatalogueTest::everyTextOfTheProgramIsTranslated_data()
{
    QTest::addColumn<QString>("catalogue");
    // The catalogue files under resources/locale in the source folder, which are read as sources
    // and not from the bundle.
    QTest::newRow("ru") << "app_ru.ts";
    QTest::newRow("en") << "app_en.ts";
}

void CatalogueTest::everyTextOfTheProgramIsTranslated()
{
    QFETCH(QString, catalogue);
    // The source folder, given as a string macro at build time.
    const QDir sources(QStringLiteral(KORVEL_SOURCE_DIR));
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // The extractor's output goes into the scratch folder, which is removed along with scratch.
    const QString scanned = scratch.filePath(QStringLiteral("scanned.ts"));
    // The include path lets the extractor see the classes that give the contexts.
    QStringList arguments{QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                          QStringLiteral("-I"), sources.path()};
    // Only these folders are scanned, so texts elsewhere in the sources are not checked here.
    for (const char* folder : {"app", "control", "net", "news", "options", "selfupdate", "ui", "updater"})
        arguments << sources.filePath(QLatin1String(folder));
    arguments << QStringLiteral("-ts") << scanned;
    QProcess extractor;
    extractor.start(QStringLiteral(KORVEL_LUPDATE_PATH), arguments);
    // A 60-second limit and exit code zero; on failure the extractor's error output is shown. A
    // program that fails to start also fails this check, because waitForFinished then returns
    // false.
    QVERIFY2(extractor.waitForFinished(60000) && extractor.exitCode() == 0,
             extractor.readAllStandardError().constData());

    const QSet<QString> inCatalogue = catalogueTexts(sources.filePath(QStringLiteral("resources/locale/") + catalogue));
    QStringList missing;
    // Texts are compared as "context: source", so a text that is present only under another
    // context still counts as missing.
    for (const QString& text : catalogueTexts(scanned))
        if (!inCatalogue.contains(text))
            missing << text;
    // Sorted so that the failure message lists the missing texts in a stable order.
    missing.sort();
    // Guards against a scan that found nothing and would let the missing list pass as empty.
    QVERIFY2(!catalogueTexts(scanned).isEmpty(), "the extractor found no texts");
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

// Builds main around a QCoreApplication, which the translator lookups through QCoreApplication
// need.
QTEST_GUILESS_MAIN(CatalogueTest)
#include "catalogue_test.moc"
