<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Main</name>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Song counter:</source>
        <translation>Счётчик песен:</translation>
    </message>
</context>
<context>
    <name>Player</name>
    <message>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Play last</source>
        <translation>Воспроизвести последнюю</translation>
    </message>
    <message>
        <source>Play reserved</source>
        <translation>Воспроизвести из резерва</translation>
    </message>
    <message>
        <source>Play next</source>
        <translation>Воспроизвести следующую</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Rewind to start</source>
        <translation>Начать с начала</translation>
    </message>
    <message>
        <source>Tempo</source>
        <translation>Темп</translation>
    </message>
    <message>
        <source>Key</source>
        <translation>Тон</translation>
    </message>
    <message>
        <source>Melody</source>
        <translation>Мелодия</translation>
    </message>
</context>
<context>
    <name>Reserv</name>
    <message>
        <source>Reservation</source>
        <translation>Список резервирования</translation>
    </message>
    <message>
        <source>Clear list</source>
        <translation>Очистить список</translation>
    </message>
    <message>
        <source>Total duration:</source>
        <translation>Общая длительность:</translation>
    </message>
</context>
<context>
    <name>FilterSimple</name>
    <message>
        <source>All</source>
        <translation>Все</translation>
    </message>
    <message>
        <source>Title and singer</source>
        <translation>Название и исполнитель</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>Singer</source>
        <translation>Исполнитель</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Текст</translation>
    </message>
    <message>
        <source>MIDI and LIVE</source>
        <translation>MIDI и LIVE</translation>
    </message>
    <message>
        <source>MIDI only</source>
        <translation>Только MIDI</translation>
    </message>
    <message>
        <source>LIVE only</source>
        <translation>Только LIVE</translation>
    </message>
    <message>
        <source>Children</source>
        <translation>Детские</translation>
    </message>
    <message>
        <source>Patriotic</source>
        <translation>Патриотические</translation>
    </message>
    <message>
        <source>Romances</source>
        <translation>Романсы</translation>
    </message>
    <message>
        <source>Chanson</source>
        <translation>Шансон</translation>
    </message>
    <message>
        <source>Folk</source>
        <translation>Народные</translation>
    </message>
    <message>
        <source>OST</source>
        <translation>Из кинофильмов</translation>
    </message>
    <message>
        <source>Pop</source>
        <translation>Поп</translation>
    </message>
    <message>
        <source>Rock</source>
        <translation>Рок</translation>
    </message>
    <message>
        <source>Rap</source>
        <translation>Рэп</translation>
    </message>
    <message>
        <source>Retro</source>
        <translation>Ретро</translation>
    </message>
</context>
<context>
    <name>FilterItemBar</name>
    <message>
        <source>Add to reserved</source>
        <translation>Добавить в резерв</translation>
    </message>
    <message>
        <source>Edit comments</source>
        <translation>Редактировать комментарии</translation>
    </message>
    <message>
        <source>Add to favourites</source>
        <translation>Добавить в избранное</translation>
    </message>
    <message>
        <source>Remove from favourites</source>
        <translation>Удалить из избранного</translation>
    </message>
</context>
<context>
    <name>SongRowControls</name>
    <message>
        <source>Play</source>
        <translation>Воспроизведение</translation>
    </message>
</context>
<context>
    <name>Favourite</name>
    <message>
        <source>Favourites</source>
        <translation>Избранное</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>By number</source>
        <translation>По номеру</translation>
    </message>
    <message>
        <source>By singer</source>
        <translation>По исполнителю</translation>
    </message>
    <message>
        <source>By title</source>
        <translation>По названию</translation>
    </message>
    <message>
        <source>Enter user name:</source>
        <translation>Введите имя пользователя:</translation>
    </message>
    <message>
        <source>Remove %1?</source>
        <translation>Удалить %1?</translation>
    </message>
</context>
<context>
    <name>BlackList</name>
    <message>
        <source>Black List</source>
        <translation>Чёрный список</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Вкл</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Выкл</translation>
    </message>
    <message>
        <source>By number</source>
        <translation>По номеру</translation>
    </message>
    <message>
        <source>By singer</source>
        <translation>По исполнителю</translation>
    </message>
    <message>
        <source>By title</source>
        <translation>По названию</translation>
    </message>
    <message>
        <source>Clear list</source>
        <translation>Очистить список</translation>
    </message>
    <message>
        <source>Add search result</source>
        <translation>Добавить результат поиска</translation>
    </message>
    <message>
        <source>Add search result (%1)</source>
        <translation>Добавить результат поиска (%1)</translation>
    </message>
</context>
<context>
    <name>TopSongs</name>
    <message>
        <source>Top-100</source>
        <translation>ТОП-100</translation>
    </message>
</context>
<context>
    <name>BGAPlayer</name>
    <message>
        <source>Background Audio</source>
        <translation>Фоновое аудио</translation>
    </message>
    <message>
        <source>Random</source>
        <translation>Случайно</translation>
    </message>
    <message>
        <source>Failed to start streaming operation:

</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The background-audio playlist could not be read from its store &quot;%1&quot;:
%2

The stored playlist is left as it is: changes made now are not saved.</source>
        <translation>Не удалось прочитать список фонового аудио из хранилища «%1»:
%2

Сохранённый список остаётся без изменений: изменения, сделанные сейчас, не сохраняются.</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>IP &amp;Address:</source>
        <translation>IP &amp;Адрес:</translation>
    </message>
    <message>
        <source>&amp;Capitalize artist names</source>
        <translation>&amp;Исполнители заглавными буквами</translation>
    </message>
    <message>
        <source>Melody &amp;volume:</source>
        <translation>Громкость &amp;мелодии:</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Выключено</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Тихо</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Нормально</translation>
    </message>
    <message>
        <source>Loud</source>
        <translation>Громко</translation>
    </message>
    <message>
        <source>&amp;Language:</source>
        <translation>&amp;Язык:</translation>
    </message>
    <message>
        <source>&amp;Theme:</source>
        <translation>&amp;Тема:</translation>
    </message>
    <message>
        <source>White</source>
        <translation>Светлая</translation>
    </message>
    <message>
        <source>Black</source>
        <translation>Тёмная</translation>
    </message>
    <message>
        <source>Application restart is required</source>
        <translation>Требуется перезапуск приложения</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>SongModelItem</name>
    <message>
        <source>Default</source>
        <translation>По умолчанию</translation>
    </message>
    <message>
        <source>2 lines</source>
        <translation>2 строки</translation>
    </message>
    <message>
        <source>4 lines</source>
        <translation>4 строки</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Выключено</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Тихо</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Нормально</translation>
    </message>
    <message>
        <source>Loud</source>
        <translation>Громко</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>Н/Д</translation>
    </message>
</context>
<context>
    <name>AbstractSongModel</name>
    <message>
        <source>%1 (OST %2)</source>
        <translation>%1 (ИЗ %2)</translation>
    </message>
</context>
<context>
    <name>MediaDB</name>
    <message>
        <source>Unknown Artist</source>
        <translation>Неизвестный исполнитель</translation>
    </message>
    <message>
        <source>Unknown Title</source>
        <translation>Неизвестное название</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>файл пуст</translation>
    </message>
    <message>
        <source>the song tables are missing or incomplete</source>
        <translation>таблицы песен отсутствуют или неполны</translation>
    </message>
    <message>
        <source>it is not a database file</source>
        <translation>это не файл базы данных</translation>
    </message>
    <message>
        <source>the file is damaged</source>
        <translation>файл повреждён</translation>
    </message>
    <message>
        <source>a song table in it is a view, not a table</source>
        <translation>таблица песен в нём — представление, а не таблица</translation>
    </message>
    <message>
        <source>it cannot be read (%1)</source>
        <translation>его не удаётся прочитать (%1)</translation>
    </message>
</context>
<context>
    <name>KarCtrl</name>
    <message>
        <source>Discovering</source>
        <translation>Обнаружение</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Подключение</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Подключено</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Отключено</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Database downloading</source>
        <translation>Скачивание базы песен</translation>
    </message>
    <message>
        <source>Database indexing</source>
        <translation>Индексация базы песен</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;ОК</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Отмена</translation>
    </message>
    <message>
        <source>

Error code: %1.</source>
        <translation>

Код ошибки: %1.</translation>
    </message>
    <message>
        <source>%1
Should the error persist, please contact technical support.</source>
        <translation>%1
Если ошибка повторится, пожалуйста свяжитесь с технической поддержкой.</translation>
    </message>
    <message>
        <source>Please switch device to the Karaoke mode</source>
        <translation>Пожалуйста, переключите Караоке-систему в режим Караоке</translation>
    </message>
    <message>
        <source>There was an error during attempt to open database.

Please restart application.
</source>
        <translation>Во время открытия базы песен возникла ошибка.

Пожалуйста, перезапустите приложение.</translation>
    </message>
    <message>
        <source>There was an error during building search index.

Please restart application.
</source>
        <translation>При построении поискового индекса возникла ошибка.

Пожалуйста, перезапустите приложение.
</translation>
    </message>
    <message>
        <source>Karaoke device you are trying to connect to has obsolete firmware version %1.%2.%3.
In order to connect to that device please consider firmware upgrade to version %4.%5.%6 or higher (%7).</source>
        <translation>Караоке-система, с которой устанавливается соединение, использует устаревшую версию прошивки %1.%2.%3.
Для продолжения работы программы обновите прошивку до версии %4.%5.%6 или выше (%7).</translation>
    </message>
    <message>
        <source>Karaoke device you are trying to connect to has obsolete firmware version (2.xx). You can use QIM Manager 2 to connect to that device.

In order to update device firmware and use QIM Manager 3 you will need to replace hard drive in karaoke device.
For more details please consult with Velmora regional representative.</source>
        <translation>Караоке-система, с которой устанавливается соединение, использует устаревшую версию прошивки (2.xx). Вы можете использовать программу QIM Manager 2.

Для обновления прошивки и использования программы QIM Manager 3 требуется замена жесткого диска в караоке-системе! Пожалуйста, свяжитесь с региональным представителем Velmora для выяснения подробностей.</translation>
    </message>
    <message>
        <source>The song database received from the karaoke device cannot be read: %1.

The program goes on with its previous copy of the song database.</source>
        <translation>Базу песен, полученную от караоке-устройства, не удаётся прочитать: %1.

Программа продолжает работу с прежней копией базы песен.</translation>
    </message>
    <message>
        <source>The song database received from the karaoke device cannot be read: %1.

There is no earlier copy of the song database to use.</source>
        <translation>Базу песен, полученную от караоке-устройства, не удаётся прочитать: %1.

Прежней копии базы песен нет.</translation>
    </message>
    <message>
        <source>The song database could not be saved in the data folder
%1

Reason: %2.

There will be another attempt after this message is closed.</source>
        <translation>Базу песен не удалось сохранить в папке данных
%1

Причина: %2.

После закрытия этого сообщения будет сделана ещё одна попытка.</translation>
    </message>
    <message>
        <source>there is no space left on the disk</source>
        <translation>на диске не осталось места</translation>
    </message>
    <message>
        <source>the disk is read-only</source>
        <translation>диск доступен только для чтения</translation>
    </message>
    <message>
        <source>the program has no permission to write there</source>
        <translation>у программы нет прав на запись туда</translation>
    </message>
    <message>
        <source>the system gave none</source>
        <translation>система её не сообщила</translation>
    </message>
    <message>
        <source>The karaoke device speaks protocol version %1, which is newer than this program supports (version %2).

Please use a newer version of QIM Manager with this device.</source>
        <translation>Караоке-устройство использует протокол версии %1, более новой, чем поддерживает эта программа (версия %2).

Для работы с этим устройством используйте более новую версию QIM Manager.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>Воспроизведение</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>MIDI</source>
        <translation>MIDI</translation>
    </message>
    <message>
        <source>LIVE</source>
        <translation>LIVE</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Ошибка подключения</translation>
    </message>
    <message>
        <source>Failed to launch application</source>
        <translation>Не удалось запустить приложение</translation>
    </message>
    <message>
        <source>Failed to request database</source>
        <translation>Не удалось запросить базу данных</translation>
    </message>
    <message>
        <source>Failed to download database</source>
        <translation>Не удалось скачать базу данных</translation>
    </message>
    <message>
        <source>Failed to synchronize database</source>
        <translation>Не удалось синхронизировать базу данных</translation>
    </message>
    <message>
        <source>Failed to request firmware version information</source>
        <translation>Не удалось запросить информацию о версии прошивки</translation>
    </message>
    <message>
        <source>Incompatible device firmware version</source>
        <translation>Несовместимая версия прошивки</translation>
    </message>
    <message>
        <source>Please switch device to the Karaoke mode</source>
        <translation>Пожалуйста, переключите Караоке-систему в режим Караоке</translation>
    </message>
    <message>
        <source>There was an error connecting to device:

%1

There will be an automatic attempt to reconnect.
</source>
        <translation>При подключении к Караоке-системе возникла ошибка:

%1

Произойдет автоматическая попытка переподключения.</translation>
    </message>
    <message>
        <source>The was an error during application initialization and startup.

Please try again.
</source>
        <translation>Возникла ошибка во время запуска и инициализации приложения.

Пожалуйста, повторите попытку.</translation>
    </message>
    <message>
        <source>There was an unknown error during application and startup.

Please try again.
</source>
        <translation>Возникла неизвестная ошибка во время запуска приложения.

Пожалуйста, повторите попытку.</translation>
    </message>
    <message>
        <source>Failed to open discovery socket</source>
        <translation>Не удалось открыть сокет обнаружения</translation>
    </message>
</context>
<context>
    <name>BGAServer</name>
    <message>
        <source>the machine is not connected or did not take the command to play the stream</source>
        <translation>аппарат не подключён или не принял команду воспроизвести поток</translation>
    </message>
</context>
<context>
    <name>StreamingWorker</name>
    <message>
        <source>failed to start RTSP server on both random and standard ports

Should the error persist, please contact technical support.</source>
        <translation>не удалось запустить RTSP-сервер ни на случайном, ни на стандартном порту

Если ошибка повторится, пожалуйста свяжитесь с технической поддержкой.</translation>
    </message>
</context>
</TS>
