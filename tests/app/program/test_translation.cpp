// The Russian translation as the program ships it: the compiled file in the resources, the core's
// texts through the real classes once start-up has installed it, and a coverage check of every
// text the sources mark for translation against it.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include <functional>

#include "apptest.h"
#include "karctrl.h"
#include "karsettings.h"
#include "mainwindow.h"
#include "settingsdialog.h"
#include "songdb_fixture.h"
#include "songmodel.h"
#include "songmodelitem.h"
#include "startup.h"

namespace {

using Message = QPair<QString, QString>; // context, English source text

// Texts marked for translation that stay English on purpose: language names are shown in their
// own language, and the background-audio file dialogs and error box were never translated.
const QList<Message> &untranslatedTexts()
{
    static const QList<Message> texts{
        {"BGAPlayer", "Failed to start streaming operation:\n\n"},
        {"BGAPlayer", "Please choose a folder(s)"},
        {"BGAPlayer", "Please choose a file(s)"},
        {"BGAPlayer", "MP3/MP2 audio files (*.mp3 *.mp2)"},
        {"BGAPlayer", "WAV files (*.wav)"},
        {"BGAPlayer", "Ogg files (*.ogg)"},
        {"BGAPlayer", "All files (*)"},
        {"BGAPlayer", "Unable to start streaming"},
        {"SettingsDialog", QString::fromUtf8("&Русский")},
        {"SettingsDialog", "&English"},
    };
    return texts;
}

// Goes through every translator installed on the application, so the result depends on
// initTestCase having installed the Russian file; with no entry for the pair, the English source
// comes back unchanged.
QString translated(const Message &message)
{
    // translate() takes char pointers, so both context and source pass as UTF-8 bytes, which keeps
    // Cyrillic keys intact.
    return QCoreApplication::translate(message.first.toUtf8().constData(),
                                       message.second.toUtf8().constData());
}

// Every (context, source) pair that lupdate finds in a .ts file it wrote.
QList<Message> messagesOf(const QString &tsPath)
{
    QFile file(tsPath);
    // A missing or unreadable file gives an empty list, which the guard in
    // everyMarkedTextHasRussian then reports as a failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    // Each <name> element sets the context for the <source> elements after it, so this relies on
    // lupdate writing a context's name before its messages; repeated pairs are kept as they come.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            messages.append({context, xml.readElementText()});
    }
    return messages;
}

// Cyrillic in plain UTF-8: QCOMPARE would print it as escapes, cut short.
QByteArray mismatch(const QString &what, const QString &actual, const QString &expected)
{
    return QStringLiteral("%1:\n  got  \"%2\"\n  want \"%3\"").arg(what, actual, expected).toUtf8();
}

QString lupdatePath()
{
    // QIM_LUPDATE comes from the build; an empty or non-executable path falls back to a PATH
    // search, and an empty result from that makes the coverage test skip.
    const QString configured = QStringLiteral(QIM_LUPDATE);
    if (!configured.isEmpty() && QFileInfo(configured).isExecutable())
        return configured;
    return QStandardPaths::findExecutable(QStringLiteral("lupdate"));
}

QStringList widgetTexts(const SettingsDialog &dialog)
{
    QStringList texts;
    // findChildren searches recursively, so labels, buttons and combo-box items nested in layouts
    // and group boxes are all collected, as their raw text with any "&" mnemonics left in.
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        texts << label->text();
    for (const QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
        texts << button->text();
    for (const QComboBox *box : dialog.findChildren<QComboBox *>()) {
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
    }
    return texts;
}

} // namespace

class TestTranslation : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase();
    void shippedMessages_data();
    void shippedMessages();
    void untranslatedTextsStayEnglish();
    void coreTextsShowRussian();
    void settingsDialogShowsRussian();
    void everyMarkedTextHasRussian();
};

// Runs once before every other slot and installs the Russian translation application-wide, so all
// later tests see Russian texts.
void TestTranslation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A failed load is no start-up failure, so make it visible here before every text fails.
    QTranslator probe;
    // The probe translator is separate and discarded; it only proves the resource exists before
    // start-up's own loading is relied on.
    QVERIFY2(probe.load(QStringLiteral(":/lang_ru")), "no translation at \":/lang_ru\"");
    KarSettings settings(m_dir.filePath(QStringLiteral("ip.ini")));
    // The language is written as a setting and read back through readLanguage, so the same path as
    // a real start-up picks the translation.
    settings.setValue(QStringLiteral("main/language"), int(startup::Russian));
    startup::installTranslation(startup::readLanguage(settings));
}

void TestTranslation::shippedMessages_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    // The data tag is context plus the English text simplified and cut to 80 bytes, so "\n\nError
    // code: %1." gives the tag "KarCtrl: Error code: %1.", readable on one line.
    const auto row = [](const char *context, const char *english, const char *russian) {
        QTest::addRow("%s: %s", context, QByteArray(english).simplified().left(80).constData())
            << QString::fromLatin1(context) << QString::fromUtf8(english) << QString::fromUtf8(russian);
    };
    row("Main", "Settings", "Настройки");
    row("Main", "Song counter:", "Счётчик песен:");
    row("Player", "Rewind to start", "Начать с начала");
    row("Player", "Key", "Тон");
    row("Reserv", "Total duration:", "Общая длительность:");
    row("FilterSimple", "OST", "Из кинофильмов");
    row("FilterSimple", "MIDI and LIVE", "MIDI и LIVE");
    row("FilterItemBar", "Remove from favourites", "Удалить из избранного");
    // One English word, two meanings: a play button here, the player state in the title.
    row("SongRowControls", "Play", "Воспроизведение");
    row("Favourite", "Remove %1?", "Удалить %1?");
    row("Favourite", "By singer", "По исполнителю");
    // The same English text in two contexts needs its own entry in each; both are checked.
    row("BlackList", "By singer", "По исполнителю");
    row("BlackList", "Add search result (%1)", "Добавить результат поиска (%1)");
    row("TopSongs", "Top-100", "ТОП-100");
    row("BGAPlayer", "Random", "Случайно");
    // Mnemonics: the "&" moves with the Russian word; the OK buttons are Cyrillic letters.
    row("SettingsDialog", "IP &Address:", "IP &Адрес:");
    row("SettingsDialog", "Melody &volume:", "Громкость &мелодии:");
    row("SettingsDialog", "OK", "ОК");
    row("KarCtrl", "&OK", "&ОК");
    row("KarCtrl", "&Cancel", "&Отмена");
    row("SongModelItem", "N/A", "Н/Д");
    row("SongModelItem", "Mute", "Выключено");
    row("AbstractSongModel", "%1 (OST %2)", "%1 (ИЗ %2)");
    row("MediaDB", "Unknown Artist", "Неизвестный исполнитель");
    row("KarCtrl", "Discovering", "Обнаружение");
    // The leading line breaks must survive translation, since this text is appended to others.
    row("KarCtrl", "\n\nError code: %1.", "\n\nКод ошибки: %1.");
    row("KarCtrl", "%1\nShould the error persist, please contact technical support.",
        "%1\nЕсли ошибка повторится, пожалуйста свяжитесь с технической поддержкой.");
    // The Russian of these ends without the English text's last line break.
    row("KarCtrl",
        "There was an error during attempt to open database.\n\nPlease restart application.\n",
        "Во время открытия базы песен возникла ошибка.\n\nПожалуйста, перезапустите приложение.");
    // Unlike the row before, this Russian text keeps the final line break.
    row("KarCtrl",
        "There was an error during building search index.\n\nPlease restart application.\n",
        "При построении поискового индекса возникла ошибка.\n\nПожалуйста, перезапустите "
        "приложение.\n");
    row("KarCtrl",
        "Karaoke device you are trying to connect to has obsolete firmware version "
        "%1.%2.%3.\nIn order to connect to that device please consider firmware upgrade to "
        "version %4.%5.%6 or higher (%7).",
        "Караоке-система, с которой устанавливается соединение, использует устаревшую версию "
        "прошивки %1.%2.%3.\nДля продолжения работы программы обновите прошивку до версии "
        "%4.%5.%6 или выше (%7).");
    row("KarCtrl",
        "Karaoke device you are trying to connect to has obsolete firmware version (2.xx). You "
        "can use QIM Manager 2 to connect to that device.\n\nIn order to update device firmware "
        "and use QIM Manager 3 you will need to replace hard drive in karaoke device.\nFor more "
        "details please consult with Velmora regional representative.",
        "Караоке-система, с которой устанавливается соединение, использует устаревшую версию "
        "прошивки (2.xx). Вы можете использовать программу QIM Manager 2.\n\nДля обновления "
        "прошивки и использования программы QIM Manager 3 требуется замена жесткого диска в "
        "караоке-системе! Пожалуйста, свяжитесь с региональным представителем Velmora для "
        "выяснения подробностей.");
    row("KarCtrl", "Please switch device to the Karaoke mode",
        "Пожалуйста, переключите Караоке-систему в режим Караоке");
    // Same text as the KarCtrl row above, but in the QObject context, which plain tr() calls
    // outside a class use.
    row("QObject", "Please switch device to the Karaoke mode",
        "Пожалуйста, переключите Караоке-систему в режим Караоке");
    row("QObject", "MIDI", "MIDI");
    row("QObject", "Paused", "Пауза");
    row("QObject", "Failed to download database", "Не удалось скачать базу данных");
    row("QObject",
        "There was an error connecting to device:\n\n%1\n\nThere will be an automatic attempt to "
        "reconnect.\n",
        "При подключении к Караоке-системе возникла ошибка:\n\n%1\n\nПроизойдет автоматическая "
        "попытка переподключения.");
    row("QObject",
        "The was an error during application initialization and startup.\n\nPlease try again.\n",
        "Возникла ошибка во время запуска и инициализации приложения.\n\nПожалуйста, повторите "
        "попытку.");
}

// Runs once per row of shippedMessages_data, looking the pair up through the installed
// translation.
void TestTranslation::shippedMessages()
{
    QFETCH(QString, context);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    const QString actual = translated({context, english});
    // QVERIFY2 with mismatch() instead of QCOMPARE, so a failure prints both texts as readable
    // UTF-8.
    QVERIFY2(actual == russian, mismatch(context, actual, russian).constData());
}

void TestTranslation::untranslatedTextsStayEnglish()
{
    // Each listed pair must come back exactly as its English source.
    for (const Message &message : untranslatedTexts())
        QCOMPARE(translated(message), message.second);
}

// The classes' own contexts must be the ones the translation file uses, and the texts must reach
// the screen filled: a wrong context or a changed source text silently shows English.
void TestTranslation::coreTextsShowRussian()
{
    // A database holding one song, number 50, so that model row 0 and getSong(50) have something
    // to show.
    qimtest::SongDatabase songs({qimtest::song(50, "Echo", "alpha band", 200, "Film")});
    SongModel model(nullptr, songs.db());
    model.appendNumbers({50});
    const qim_song_t *midi = songs.db()->getSong(50);
    // A copy with the type switched to LIVE, so the stored song stays a MIDI song for the other
    // cases.
    qim_song_t live = *midi;
    live.type = MEDIA_TYPE_LIVE;
    KarCtrl controller(QStringLiteral("127.0.0.9"));

    // Each text is produced by a lambda at check time, after the translation is installed, and
    // labelled by `what` in a failure message.
    const struct {
        const char *what;
        std::function<QString()> text;
        const char *russian;
    } cases[] = {
        {"movie title", [&] { return model.getItem(0, "title").toString(); }, "Echo (ИЗ Film)"},
        {"placeholder title", [&] { return QString::fromUtf8(songs.db()->getSong(77)->title); },
         "Неизвестное название"},
        {"melody 0", [&] { return SongModelItem(midi, 0, 0, 0, 0).melodyText(); }, "Выключено"},
        {"melody 3", [&] { return SongModelItem(midi, 0, 0, 3, 0).melodyText(); }, "Громко"},
        {"melody of a LIVE song", [&] { return SongModelItem(&live, 0, 0, 2, 0).melodyText(); },
         "Н/Д"},
        {"line count 0", [&] { return SongModelItem(midi, 0, 0, 0, 0).lineCountText(); },
         "По умолчанию"},
        {"line count 2", [&] { return SongModelItem(midi, 0, 0, 0, 2).lineCountText(); },
         "4 строки"},
        {"controller state", [&] { return controller.stateName(); }, "Отключено"},
        {"error with code", [] { return formatErrorMessage(QStringLiteral("X"), -105); },
         "X\nЕсли ошибка повторится, пожалуйста свяжитесь с технической поддержкой.\n\n"
         "Код ошибки: -105."},
        {"start-up failure", [] { return startup::failureText(StartupRuntimeError); },
         "Возникла ошибка во время запуска и инициализации приложения.\n\nПожалуйста, повторите "
         "попытку.\nЕсли ошибка повторится, пожалуйста свяжитесь с технической поддержкой.\n\n"
         "Код ошибки: 110."},
        {"window title", [] { return mainwindow::playerStateTitle("T", KarCtrl::Playing); },
         "T (Воспроизведение)"},
    };
    // QVERIFY2 returns on the first mismatch, so later cases are checked only once the earlier
    // ones pass.
    for (const auto &c : cases) {
        const QString actual = c.text();
        const QString expected = QString::fromUtf8(c.russian);
        QVERIFY2(actual == expected, mismatch(QLatin1String(c.what), actual, expected).constData());
    }
}

void TestTranslation::settingsDialogShowsRussian()
{
    KarSettings settings(m_dir.filePath(QStringLiteral("dialog.ini")));
    // The dialog reads a fresh, empty settings file, so its widgets show their default texts.
    SettingsDialog dialog(&settings);
    const QStringList texts = widgetTexts(dialog);
    // Texts are matched exactly, mnemonics included; "&Русский" and "&English" appear as they are
    // because language names stay untranslated.
    for (const char *russian : {"IP &Адрес:", "&Исполнители заглавными буквами",
                                "Громкость &мелодии:", "Выключено", "&Язык:", "&Тема:", "Тёмная",
                                "Требуется перезапуск приложения", "ОК", "&Русский", "&English"}) {
        // On failure every collected widget text is listed, joined by " | ", to show what the
        // dialog displayed.
        QVERIFY2(texts.contains(QString::fromUtf8(russian)),
                 QStringLiteral("\"%1\" not among %2")
                     .arg(QString::fromUtf8(russian), texts.join(QLatin1String(" | ")))
                     .toUtf8()
                     .constData());
    }
}

// Whatever text a source file marks for translation must have a finished Russian text, else the
// Russian window shows it in English.
void TestTranslation::everyMarkedTextHasRussian()
{
    const QString lupdate = lupdatePath();
    if (lupdate.isEmpty())
        QSKIP("lupdate is not installed");
    const QString ts = m_dir.filePath(QStringLiteral("sources.ts"));
    const QString root = QStringLiteral(QIM_SOURCE_DIR);
    QProcess process;
    // lupdate's error output goes straight to the test's own error stream; its normal output is
    // captured and never read.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // "-locations none" keeps source positions out of the .ts file; only the listed extensions are
    // scanned, in the app and QML folders.
    process.start(lupdate, {QStringLiteral("-silent"), QStringLiteral("-locations"),
                            QStringLiteral("none"), QStringLiteral("-extensions"),
                            QStringLiteral("cpp,h,qml,js"), root + QStringLiteral("/app"),
                            root + QStringLiteral("/qml/qimmanager"), QStringLiteral("-ts"), ts});
    // Gives lupdate up to 60 seconds; a timeout fails the test instead of hanging it.
    QVERIFY2(process.waitForFinished(60000), "lupdate did not finish");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QList<Message> marked = messagesOf(ts);
    // An extraction that found nothing would pass below without checking anything.
    QVERIFY2(marked.contains({"KarCtrl", "Ready"}) && marked.contains({"QObject", "Yes"}),
             "lupdate found none of the core's texts");

    QTranslator russian;
    // A separate translator that is not installed: its translate() returns an empty string when
    // the compiled file has no text for the pair, unlike QCoreApplication::translate.
    QVERIFY(russian.load(QStringLiteral(":/lang_ru")));
    QStringList missing;
    for (const Message &message : marked) {
        // Texts meant to stay English are skipped, so they are never reported as missing.
        if (untranslatedTexts().contains(message))
            continue;
        if (russian.translate(message.first.toUtf8().constData(),
                              message.second.toUtf8().constData()).isEmpty())
            missing << QStringLiteral("%1: \"%2\"").arg(message.first, message.second);
    }
    // All missing texts are gathered first and reported together, one per line.
    QVERIFY2(missing.isEmpty(),
             (QStringLiteral("no Russian text for:\n") + missing.join(QLatin1Char('\n')))
                 .toUtf8()
                 .constData());
}

QIM_APP_TEST_MAIN(QApplication, TestTranslation)

#include "test_translation.moc"
