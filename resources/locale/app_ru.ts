<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>MainWindow</name>
    <message>
        <source>Menu</source>
        <translation>Меню</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Играть</translation>
    </message>
    <message>
        <source>Check files</source>
        <translation>Проверить файлы</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Russian</source>
        <translation>Русский</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Свернуть</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Site</source>
        <translation>Сайт</translation>
    </message>
    <message>
        <source>Forum</source>
        <translation>Форум</translation>
    </message>
    <message>
        <source>Discord</source>
        <translation>Discord</translation>
    </message>
    <message>
        <source>VK</source>
        <translation>ВКонтакте</translation>
    </message>
    <message>
        <source>Personal account</source>
        <translation>Личный кабинет</translation>
    </message>
    <message>
        <source>Play the first video</source>
        <translation>Смотреть первое видео</translation>
    </message>
    <message>
        <source>Play the second video</source>
        <translation>Смотреть второе видео</translation>
    </message>
    <message>
        <source>Remove the game...</source>
        <translation>Удалить игру...</translation>
    </message>
    <message>
        <source>Another updater is working on this game folder. Please, wait until it has finished.</source>
        <translation>Другая программа обновления работает с этой папкой игры. Пожалуйста, дождитесь её завершения.</translation>
    </message>
    <message>
        <source>Checking for a newer updater...</source>
        <translation>Поиск новой версии программы обновления...</translation>
    </message>
    <message>
        <source>The updater could not update itself. You can start the game as it is or try again.</source>
        <translation>Программа обновления не смогла обновить себя. Можно запустить игру как есть или повторить попытку.</translation>
    </message>
    <message>
        <source>The update is not finished. Start the game anyway?</source>
        <translation>Обновление не завершено. Всё равно запустить игру?</translation>
    </message>
    <message>
        <source>The update is not finished.</source>
        <translation>Обновление не завершено.</translation>
    </message>
    <message>
        <source>The update is not finished (files still to come: %1).</source>
        <translation>Обновление не завершено (осталось файлов: %1).</translation>
    </message>
    <message>
        <source>A file of the update is missing on the server. Please, tell the game&apos;s support.</source>
        <translation>Файл обновления отсутствует на сервере. Пожалуйста, сообщите об этом в поддержку игры.</translation>
    </message>
    <message>
        <source>Brinmoor</source>
        <translation>Brinmoor</translation>
    </message>
    <message>
        <source>Ready to launch.</source>
        <translation>Готово к запуску.</translation>
    </message>
    <message>
        <source>The update information could not be verified. The game files were not changed.</source>
        <translation>Не удалось проверить подлинность данных обновления. Файлы игры не изменены.</translation>
    </message>
    <message>
        <source>The update information is out of date. The game files were not changed.</source>
        <translation>Данные обновления устарели. Файлы игры не изменены.</translation>
    </message>
    <message>
        <source>? Mb/s</source>
        <translation>? Mb/s</translation>
    </message>
    <message>
        <source>Are you really want to cancel update?</source>
        <translation>Вы уверены, что хотите отменить обновление?</translation>
    </message>
    <message>
        <source>Are you sure you want to switch language? Application needed to be restarted in order to apply changes.</source>
        <translation>Вы уверены, что хотите сменить язык? Приложение будет перезапущено для того, чтобы изменения вступили в силу.</translation>
    </message>
    <message>
        <source>%1, %2 left</source>
        <translation>%1, осталось %2</translation>
    </message>
    <message>
        <source>Completed.</source>
        <translation>Завершено.</translation>
    </message>
    <message>
        <source>Connection has broken or server was shut down for maintenance.</source>
        <translation>Соединение прервано или сервер был отключен на профилактику.</translation>
    </message>
    <message>
        <source>Initialization...</source>
        <translation>Инициализация...</translation>
    </message>
    <message>
        <source>Update has been failed due to server maintenance. 
Do you want to launch game or retry update?</source>
        <translation>Обновление было прервано по причине отсутствия связи с сервером. 
Хотите перезапустить обновление или запустить игру?</translation>
    </message>
    <message>
        <source>Update is in progress. Are you sure you want to quit?</source>
        <translation>Игра обновляется. Вы уверены, что хотите выйти?</translation>
    </message>
    <message>
        <source>Updating system/korvel.exe</source>
        <translation>Обновление system/korvel.exe</translation>
    </message>
    <message>
        <source>v1.0</source>
        <translation>v1.0</translation>
    </message>
    <message>
        <source>Connection lost. Retrying in %1 s (attempt %2 of %3)...</source>
        <translation>Соединение потеряно. Повтор через %1 с (попытка %2 из %3)...</translation>
    </message>
</context>
<context>
    <name>SelfUpdate</name>
    <message>
        <source>A newer updater (version %1) is available. This copy cannot replace itself where it is installed: update it with your system&apos;s package manager, or download it again from the game&apos;s site.</source>
        <translation>Доступна новая версия программы обновления (%1). Эта копия не может заменить себя там, где она установлена: обновите её через менеджер пакетов системы или скачайте заново с сайта игры.</translation>
    </message>
    <message>
        <source>Downloaded archive is corrupted. Please, try to relaunch updater.</source>
        <translation>Загруженный архив поврежден. Пожалуйста, перезапустите апдейтер.</translation>
    </message>
    <message>
        <source>Failed to recieve update information. Network connection unavailable or server shut down for maintenance.</source>
        <translation>Не удалось получить информацию об обновлении. Сеть не доступна или сервер отключен на обслуживание.</translation>
    </message>
    <message>
        <source>Failed to save downloaded archive. Please, try to run application with administrative rights.</source>
        <translation>Не удалось сохранить загруженный архив. Пожалуйста, запустите приложение с правами администратора.</translation>
    </message>
    <message>
        <source>The updater update cannot be verified. Please, download the updater again from the game&apos;s site.</source>
        <translation>Не удалось проверить обновление апдейтера. Пожалуйста, скачайте апдейтер заново с сайта игры.</translation>
    </message>
    <message>
        <source>Updater was failed to load update information.</source>
        <translation>Апдейтеру не удалось загрузить информацию об обновлении.</translation>
    </message>
</context>
<context>
    <name>SelfUpdateDialog</name>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>Downloading the new updater: %1 MiB</source>
        <translation>Загрузка новой программы обновления: %1 МиБ</translation>
    </message>
    <message>
        <source>Downloading the new updater: %1 of %2 MiB</source>
        <translation>Загрузка новой программы обновления: %1 из %2 МиБ</translation>
    </message>
    <message>
        <source>Updater checks for self updates.
Please, wait...</source>
        <translation>Приложение проверяет доступные обновления.
Пожалуйста, подождите...</translation>
    </message>
</context>
<context>
    <name>Updater</name>
    <message>
        <source>File %1 lies behind a link that leads out of the game folder. Please, remove the link and repeat update.</source>
        <translation>Файл %1 находится за ссылкой, ведущей из папки игры. Пожалуйста, удалите ссылку и повторите обновление.</translation>
    </message>
    <message>
        <source>The update information could not be verified. The game files were not changed.</source>
        <translation>Не удалось проверить подлинность данных обновления. Файлы игры не изменены.</translation>
    </message>
    <message>
        <source>Checking file %1</source>
        <translation>Проверка файла %1</translation>
    </message>
    <message>
        <source>Downloaded patch file %1 is corrupted. Please, try to relaunch updater or repeat update.</source>
        <translation>Загруженный патч-файл %1 повреджен. Пожалуйста, запустите обновление заново.</translation>
    </message>
    <message>
        <source>Downloading file %1</source>
        <translation>Загрузка файла %1</translation>
    </message>
    <message>
        <source>Downloading file %1 (%2/%3 MB)</source>
        <translation>Загрузка файла %1 (%2/%3 Мб)</translation>
    </message>
    <message>
        <source>Failed remove file: %1. Please, remove the file and restart downloading. Code: %2.</source>
        <translation>Не удалось удалить файл: %1. Пожалуйста, удалите файл и перезапустите загрузку. Код Ошибки: %2.</translation>
    </message>
    <message>
        <source>The file %1 is in use: the game is still running. Close the game and repeat the update.</source>
        <translation>Файл %1 занят: игра ещё запущена. Закройте игру и повторите обновление.</translation>
    </message>
    <message>
        <source>The update names one file twice, in different case: %1 and %2. The game files were not changed.</source>
        <translation>Обновление называет один файл дважды, в разном регистре: %1 и %2. Файлы игры не изменены.</translation>
    </message>
    <message>
        <source>Failed to load patch list. Please, try again or relaunch updater.</source>
        <translation>Не удалось загрузить патч-инфо. Пожалуйста, попробуйте перезапустить обновление.</translation>
    </message>
    <message>
        <source>Failed to save downloaded file to disk. Please, try again or relaunch updater.</source>
        <translation>Не удалось сохранить файл на диск. Пожалуйсте, попробуйте перезапустить обновление.</translation>
    </message>
    <message>
        <source>Failed to unpack archive file: %1. Please, restart downloading.</source>
        <translation>Не удалось распаковать архив: %1. Пожалуйста, перезапустить загрузку.</translation>
    </message>
    <message>
        <source>Loading patch list...</source>
        <translation>Загрузка патч-инфо...</translation>
    </message>
    <message>
        <source>Updater failed to create temporary directory for downloaded files. Please, try to run updater with administrative rights.</source>
        <translation>Апдейтеру не удалось создать директорию для временного хранения загружаемых файлов.</translation>
    </message>
    <message>
        <source>Updating file %1</source>
        <translation>Обновление файла %1</translation>
    </message>
    <message>
        <source>Not enough free disk space for the update: %1 more is needed. Please, free some space and repeat update.</source>
        <translation>Недостаточно свободного места на диске для обновления: нужно ещё %1. Пожалуйста, освободите место и повторите обновление.</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 МБ</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 ГБ</translation>
    </message>
</context>
<context>
    <name>RunController</name>
    <message>
        <source>Failed to write file %1. Please, check that the disk is not full and that the game folder may be written to, then relaunch updater.</source>
        <translation>Не удалось записать файл %1. Пожалуйста, проверьте, что диск не заполнен и в папку игры можно писать, затем перезапустите программу обновления.</translation>
    </message>
    <message>
        <source>the file is not a program this system can run.</source>
        <translation>файл не является программой, которую может запустить эта система.</translation>
    </message>
    <message>
        <source>system error %1.</source>
        <translation>системная ошибка %1.</translation>
    </message>
    <message>
        <source>its path leads out of the game folder.</source>
        <translation>её путь ведёт за пределы папки игры.</translation>
    </message>
    <message>
        <source>it may not be run (permission denied).</source>
        <translation>нет прав на её запуск.</translation>
    </message>
    <message>
        <source>the file does not exist.</source>
        <translation>файл не найден.</translation>
    </message>
    <message>
        <source>The game program %1 could not be started: %2</source>
        <translation>Не удалось запустить программу игры %1: %2</translation>
    </message>
</context>
<context>
    <name>GameFolderChooser</name>
    <message>
        <source>%1 GB free</source>
        <translation>свободно %1 ГБ</translation>
    </message>
    <message>
        <source>%1 MB free</source>
        <translation>свободно %1 МБ</translation>
    </message>
    <message>
        <source>The folder %1 holds files, but no game installed by the updater. Files of the game will replace files of the same name there. Install the game in this folder?</source>
        <translation>В папке %1 есть файлы, но нет игры, установленной программой обновления. Файлы игры заменят одноимённые файлы в ней. Установить игру в эту папку?</translation>
    </message>
    <message>
        <source>Other folder...</source>
        <translation>Другая папка...</translation>
    </message>
    <message>
        <source>Where shall the game be installed?</source>
        <translation>Куда установить игру?</translation>
    </message>
    <message>
        <source>This folder cannot hold the game: %1.</source>
        <translation>Эта папка не подходит для игры: %1.</translation>
    </message>
    <message>
        <source>Game folder</source>
        <translation>Папка игры</translation>
    </message>
</context>
<context>
    <name>BasicDialog</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Повторить</translation>
    </message>
</context>
<context>
    <name>GameRemovalPrompt</name>
    <message>
        <source>Remove the game from %1?
%2 game files and %3 files of the updater go, with the folders they leave empty. Files the updater did not install stay.</source>
        <translation>Удалить игру из папки %1?
Будут удалены файлы игры (%2) и файлы программы обновления (%3), а также опустевшие папки. Файлы, которые программа обновления не устанавливала, останутся.</translation>
    </message>
    <message>
        <source>The game was removed: %1 files. The updater closes now.</source>
        <translation>Игра удалена: файлов %1. Программа обновления закроется.</translation>
    </message>
    <message>
        <source>%1 game files could not be removed. Please, close the game and try again.</source>
        <translation>Не удалось удалить файлы игры (%1). Пожалуйста, закройте игру и повторите.</translation>
    </message>
</context>
</TS>
