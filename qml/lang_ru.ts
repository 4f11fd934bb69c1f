<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>KarCtrl</name>
    <message>
        <source>%1
Should the error persist, please contact technical support.</source>
        <translation>%1
Если ошибка повторяется, обратитесь в службу технической поддержки.</translation>
    </message>
    <message>
        <source>

Error code: %1.</source>
        <translation>

Код ошибки: %1.</translation>
    </message>
    <message>
        <source>Discovering</source>
        <translation>Поиск устройства</translation>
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
        <translation>Загрузка базы данных</translation>
    </message>
    <message>
        <source>Database indexing</source>
        <translation>Индексация базы данных</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Готово</translation>
    </message>
</context>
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
    <message>
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Failed to launch application</source>
        <translation>Не удалось запустить приложение</translation>
    </message>
    <message>
        <source>The was an error during application initialization and startup.

Please try again.
</source>
        <translation>При инициализации и запуске приложения произошла ошибка.

Пожалуйста, попробуйте ещё раз.
</translation>
    </message>
    <message>
        <source>There was an unknown error during application and startup.

Please try again.
</source>
        <translation>При запуске приложения произошла неизвестная ошибка.

Пожалуйста, попробуйте ещё раз.
</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>Воспроизведение</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Пауза</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>IP &amp;Address:</source>
        <translation>IP &amp;адрес:</translation>
    </message>
    <message>
        <source>&amp;Capitalize artist names</source>
        <translation>&amp;Имена исполнителей заглавными буквами</translation>
    </message>
    <message>
        <source>Melody &amp;volume:</source>
        <translation>&amp;Громкость мелодии:</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Без звука</translation>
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
        <source>White</source>
        <translation>Светлая</translation>
    </message>
    <message>
        <source>Black</source>
        <translation>Тёмная</translation>
    </message>
    <message>
        <source>&amp;Theme:</source>
        <translation>&amp;Тема:</translation>
    </message>
    <message>
        <source>Application restart is required</source>
        <translation>Требуется перезапуск приложения</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
</TS>
