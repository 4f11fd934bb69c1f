// The background-music list: which files a folder contributes, in which order, and what their
// tags say.
#include "audiofixtures.h"
#include "bgafilelist.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <clocale>

using audiofixtures::Kind;
using audiofixtures::TagText;

namespace {

// Builds the entry shape that buildFileList and makeFileItem are checked against: one map with
// exactly the keys filepath, title and artist.
QVariantMap item(const QString &path, const QString &title, const QString &artist)
{
    return QVariantMap{{"filepath", path}, {"title", title}, {"artist", artist}};
}

// One readable line per entry, so that a failed comparison shows what differs.
QStringList lines(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &entry : list) {
        const QVariantMap map = entry.toMap();
        // The key count is printed as well, so an entry that carries a key beyond these three
        // shows as a difference even when the three values match.
        out << QString("%1 | %2 | %3 (%4 keys)")
                   .arg(map.value("filepath").toString(), map.value("title").toString(),
                        map.value("artist").toString())
                   .arg(map.size());
    }
    return out;
}

} // namespace

// QTest runs the private slots in declaration order, initTestCase first, so every test after it
// can rely on the fixture files built there in dir_.
class TestFileList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void folderScan();
    void singleUrls_data();
    void singleUrls();
    void emptyUrlDoesNotScanTheCurrentFolder();
    void urlsKeepTheirOrder();
    void tags_data();
    void tags();
    void tagText_data();
    void tagText();
    void eightBitText_data();
    void eightBitText();
    void localesWithoutAnEightBitCodePage();

private:
    // Every fixture path lies under the temporary folder, which QTemporaryDir removes when the
    // suite object is destroyed.
    QString path(const QString &relative) const { return dir_.filePath(relative); }
    void makeAudio(const QString &relative, Kind kind);

    QTemporaryDir dir_;
    QString toneMp3_;
};

// Creates the parent folders first, since fixtures such as tree/x/y/c.mp3 are nested; writeAudio
// reports failure as a non-empty message. QVERIFY2 inside a helper returns only from the helper,
// so initTestCase goes on, but the test is still marked failed.
void TestFileList::makeAudio(const QString &relative, Kind kind)
{
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString failure = audiofixtures::writeAudio(target, kind, 0.3);
    QVERIFY2(failure.isEmpty(), qPrintable(relative + ": " + failure));
}

void TestFileList::initTestCase()
{
    QVERIFY(dir_.isValid());
    makeAudio("tree/a.mp3", Kind::Mp3);
    // Gives a.mp3 the title Alpha, the only entry in tree whose expected title is not its file
    // name.
    QVERIFY(audiofixtures::writeId3v2(path("tree/a.mp3"), "Alpha", "Artist A"));
    makeAudio("tree/SONG.MP3", Kind::Mp3);
    makeAudio("tree/B.wav", Kind::Wav);
    // Two files with other extensions, which a folder scan must leave out.
    QVERIFY(audiofixtures::writeText(path("tree/notes.txt"), "not music"));
    QVERIFY(audiofixtures::writeText(path("tree/cover.jpg"), "not music"));
    makeAudio("tree/.hidden.mp3", Kind::Mp3);
    makeAudio("tree/x/b.ogg", Kind::Ogg);
    // d.flac sits beside b.ogg but is expected in neither folder scan, although single/d.flac is
    // listed when chosen directly: FLAC is not among the extensions a scan takes.
    makeAudio("tree/x/d.flac", Kind::Flac);
    // Two levels below tree, so it is left out when tree is scanned, but listed when tree/x is the
    // chosen folder.
    makeAudio("tree/x/y/c.mp3", Kind::Mp3);
    makeAudio("tree/W/z.mp2", Kind::Mp2);
    // A hidden subfolder; nothing inside it may appear in the scan of tree.
    makeAudio("tree/.secret/e.mp3", Kind::Mp3);

    makeAudio("single/d.flac", Kind::Flac);
    QVERIFY(audiofixtures::writeText(path("single/readme.txt"), "text"));
    // Made current by emptyUrlDoesNotScanTheCurrentFolder: if an empty URL were scanned, here.mp3
    // would show up in the list.
    makeAudio("cwd/here.mp3", Kind::Mp3);

    // Kept outside tree so no folder scan picks it up; tags and tagText copy it as an untagged
    // base for each tagged file.
    makeAudio("tone.mp3", Kind::Mp3);
    toneMp3_ = path("tone.mp3");
}

// Direct files and direct subfolders only, files before subfolders, each level sorted by name
// without regard to case; hidden entries and other extensions are left out.
void TestFileList::folderScan()
{
    // Expected paths are built on the absolute form of the folder, because listed paths are
    // compared as whole strings.
    const QString root = QFileInfo(path("tree")).absoluteFilePath();
    // Files come first: a, B, SONG, so B follows a, which a case-sensitive sort would not do ('B'
    // comes before 'a' in code order). Then come the subfolders W and x. Untagged entries take the
    // file name as title and an empty artist.
    const QVariantList expected{
        item(root + "/a.mp3", "Alpha", "Artist A"),
        item(root + "/B.wav", "B.wav", ""),
        item(root + "/SONG.MP3", "SONG.MP3", ""),
        item(root + "/W/z.mp2", "z.mp2", ""),
        item(root + "/x/b.ogg", "b.ogg", ""),
    };
    // A second call over the same folder must give the same list as the first.
    for (int run = 0; run < 2; ++run)
        QCOMPARE(lines(bgafiles::buildFileList({QUrl::fromLocalFile(path("tree"))}, QLocale::English)), lines(expected));
}

void TestFileList::singleUrls_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QVariantList>("expected");

    const QString flac = path("single/d.flac");
    const QString text = path("single/readme.txt");
    QTest::newRow("a file chosen directly is listed whatever its extension")
        << QUrl::fromLocalFile(flac) << QVariantList{item(flac, "d.flac", "")};
    QTest::newRow("even a text file") << QUrl::fromLocalFile(text)
                                      << QVariantList{item(text, "readme.txt", "")};
    // A path that does not exist contributes no entry rather than an empty one.
    QTest::newRow("missing file") << QUrl::fromLocalFile(path("single/missing.mp3")) << QVariantList{};
    // Only local files are listed; a network URL contributes nothing.
    QTest::newRow("http URL") << QUrl("http://127.0.0.1/music.mp3") << QVariantList{};
    const QString x = QFileInfo(path("tree/x")).absoluteFilePath();
    QTest::newRow("a folder: its files, then its subfolders'")
        << QUrl::fromLocalFile(path("tree/x"))
        << QVariantList{item(x + "/b.ogg", "b.ogg", ""), item(x + "/y/c.mp3", "c.mp3", "")};
}

void TestFileList::singleUrls()
{
    QFETCH(QUrl, url);
    QFETCH(QVariantList, expected);
    QCOMPARE(lines(bgafiles::buildFileList({url}, QLocale::English)), lines(expected));
}

// An empty path makes a QDir of the current folder; the list must not pick that up.
void TestFileList::emptyUrlDoesNotScanTheCurrentFolder()
{
    // Kept so the working folder can be restored for the tests after this one.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(path("cwd")));
    // Both a default QUrl and a bare "file:" give an empty local path.
    const QVariantList list = bgafiles::buildFileList({QUrl(), QUrl("file:")}, QLocale::English);
    // Restored before the comparison, since a failing QCOMPARE returns at once and would leave the
    // working folder changed.
    QDir::setCurrent(previous);
    QCOMPARE(lines(list), QStringList());
}

void TestFileList::urlsKeepTheirOrder()
{
    const QString flac = path("single/d.flac");
    const QVariantList list = bgafiles::buildFileList(
        {QUrl::fromLocalFile(flac), QUrl::fromLocalFile(path("tree/W")), QUrl::fromLocalFile(toneMp3_)},
        QLocale::English);
    // The result follows the order of the URLs, not of names: sorting would put tone.mp3 before
    // z.mp2. Folder W contributes just its one file.
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0].toMap().value("filepath").toString(), flac);
    QCOMPARE(list[1].toMap().value("title").toString(), QString("z.mp2"));
    QCOMPARE(list[2].toMap().value("filepath").toString(), toneMp3_);
}

void TestFileList::tags_data()
{
    QTest::addColumn<QString>("name");
    // The title and artist are written with writeId3v2 for kind 1 and writeId3v1 for kind 2; kind
    // 0 copies the tone untouched.
    QTest::addColumn<int>("kind"); // 0 none, 1 ID3v2, 2 ID3v1
    QTest::addColumn<QString>("tagTitle");
    QTest::addColumn<QString>("tagArtist");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");

    QTest::newRow("title and artist") << "both.mp3" << 1 << "Song" << "Singer" << "Song" << "Singer";
    QTest::newRow("title without artist") << "title.mp3" << 1 << "Only Title" << "" << "Only Title" << "";
    // With no title, the title falls back to the file name, while the artist is still taken from
    // the tag.
    QTest::newRow("artist without title: the file name")
        << "artist.mp3" << 1 << "" << "Only Artist" << "artist.mp3" << "Only Artist";
    QTest::newRow("no tag: the file name") << "name.mp3" << 0 << "" << "" << "name.mp3" << "";
    QTest::newRow("Cyrillic and CJK")
        << "unicode.mp3" << 1 << QString::fromUtf8("Подмосковные вечера") << QString::fromUtf8("坂本九")
        << QString::fromUtf8("Подмосковные вечера") << QString::fromUtf8("坂本九");
    QTest::newRow("8-bit tag read as Latin-1")
        << "latin1.mp3" << 2 << QString::fromUtf8("Café") << QString::fromUtf8("Müller")
        << QString::fromUtf8("Café") << QString::fromUtf8("Müller");
}

void TestFileList::tags()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QString, tagTitle);
    QFETCH(QString, tagArtist);
    QFETCH(QString, title);
    QFETCH(QString, artist);

    const QString file = path("tags/" + name);
    QDir().mkpath(path("tags"));
    // QFile::copy does not overwrite an existing file, so a copy left by an earlier run is removed
    // first.
    QFile::remove(file);
    QVERIFY(QFile::copy(toneMp3_, file));
    if (kind == 1)
        QVERIFY(audiofixtures::writeId3v2(file, tagTitle, tagArtist));
    if (kind == 2)
        QVERIFY(audiofixtures::writeId3v1(file, tagTitle, tagArtist));

    QVariantList list;
    // makeFileItem appends to the list it is given; the comparison then expects exactly one entry.
    bgafiles::makeFileItem(list, file, QLocale::English);
    QCOMPARE(lines(list), lines(QVariantList{item(file, title, artist)}));
}

void TestFileList::tagText_data()
{
    QTest::addColumn<int>("kind"); // audiofixtures::TagText
    QTest::addColumn<QByteArray>("tagTitle");
    QTest::addColumn<QByteArray>("tagArtist");
    QTest::addColumn<int>("language"); // QLocale::Language
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");

    // The enum values are stored as int because the data column is declared as int.
    const int v2EightBit = int(TagText::Id3v2EightBit), v2Utf8 = int(TagText::Id3v2Utf8),
              v2Utf16 = int(TagText::Id3v2Utf16), v1 = int(TagText::Id3v1);
    const int russian = QLocale::Russian, english = QLocale::English;
    const QString cyrTitle = QString::fromUtf8("Очи чёрные"), cyrArtist = QString::fromUtf8("Шаляпин");
    const QString accTitle = QString::fromUtf8("Café"), accArtist = QString::fromUtf8("Señor");
    const QByteArray utf8Title = cyrTitle.toUtf8(), utf8Artist = cyrArtist.toUtf8();
    QTextCodec *cp1251 = QTextCodec::codecForName("windows-1251");
    const QByteArray cp1251Title = cp1251->fromUnicode(cyrTitle), cp1251Artist = cp1251->fromUnicode(cyrArtist);
    const QByteArray latin1Title = accTitle.toLatin1(), latin1Artist = accArtist.toLatin1();

    // Unicode frames are never read again, even when every character would fit 8 bits.
    QTest::newRow("UTF-16 frame, accents, Russian window")
        << v2Utf16 << accTitle.toUtf8() << accArtist.toUtf8() << russian << accTitle << accArtist;
    // For the Unicode kinds the fixture is handed UTF-8 bytes. The expected text is the same
    // string whichever window language is passed.
    QTest::newRow("UTF-16 frame, Cyrillic, English window")
        << v2Utf16 << utf8Title << utf8Artist << english << cyrTitle << cyrArtist;
    QTest::newRow("UTF-8 frame, accents, Russian window")
        << v2Utf8 << accTitle.toUtf8() << accArtist.toUtf8() << russian << accTitle << accArtist;
    QTest::newRow("UTF-8 frame, Cyrillic and CJK, English window")
        << v2Utf8 << utf8Title << QString::fromUtf8("坂本九").toUtf8() << english << cyrTitle
        << QString::fromUtf8("坂本九");
    // Windows-1251 through 8-bit fields, as Russian collections were tagged.
    QTest::newRow("cp1251 in an 8-bit ID3v2 frame, Russian window")
        << v2EightBit << cp1251Title << cp1251Artist << russian << cyrTitle << cyrArtist;
    QTest::newRow("cp1251 in ID3v1, Russian window") << v1 << cp1251Title << cp1251Artist << russian << cyrTitle << cyrArtist;
    // Without a code page of the system's, an English window reads the field's own Latin-1.
    QTest::newRow("Latin-1 accents in ID3v1, English window")
        << v1 << latin1Title << latin1Artist << english << accTitle << accArtist;
    QTest::newRow("Latin-1 accents in an 8-bit ID3v2 frame, English window")
        << v2EightBit << latin1Title << latin1Artist << english << accTitle << accArtist;
    // With no system code page and an English window, the bytes are read as Latin-1, so the
    // expected text is the same bytes through fromLatin1 and the Cyrillic is not recovered.
    QTest::newRow("cp1251 in ID3v1, English window")
        << v1 << cp1251Title << cp1251Artist << english << QString::fromLatin1(cp1251Title)
        << QString::fromLatin1(cp1251Artist);
    // UTF-8 written through an 8-bit field is UTF-8 whatever the window's language.
    QTest::newRow("UTF-8 in an 8-bit ID3v2 frame, English window")
        << v2EightBit << utf8Title << utf8Artist << english << cyrTitle << cyrArtist;
    // Valid UTF-8 is taken as UTF-8 even under a Russian window, where Windows-1251 would
    // otherwise be used.
    QTest::newRow("UTF-8 in ID3v1, Russian window") << v1 << utf8Title << utf8Artist << russian << cyrTitle << cyrArtist;
    // Plain ASCII reads the same under every encoding the rule can pick.
    QTest::newRow("ASCII in ID3v1, Russian window")
        << v1 << QByteArray("Song") << QByteArray("Singer") << russian << QString("Song") << QString("Singer");
}

// Real MPEG files with one tag each, read by the list; the process's locale has no 8-bit code
// page (the rule's step for one: eightBitText).
void TestFileList::tagText()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, tagTitle);
    QFETCH(QByteArray, tagArtist);
    QFETCH(int, language);
    QFETCH(QString, title);
    QFETCH(QString, artist);

    // The file is named after the row's data tag, so each row writes and reads its own file.
    const QString file = path(QStringLiteral("text/%1.mp3").arg(QTest::currentDataTag()));
    QDir().mkpath(path("text"));
    QFile::remove(file);
    QVERIFY(QFile::copy(toneMp3_, file));
    QVERIFY(audiofixtures::writeTagText(file, TagText(kind), tagTitle, tagArtist));

    // setlocale returns a pointer to storage that a later call may overwrite, so the current name
    // is copied before the locale is changed.
    const QByteArray previous = std::setlocale(LC_CTYPE, nullptr);
    // Under "C" no system code page is found (see localesWithoutAnEightBitCodePage), so the
    // window's language decides for 8-bit fields.
    std::setlocale(LC_CTYPE, "C");
    QVariantList list;
    bgafiles::makeFileItem(list, file, QLocale::Language(language));
    // Restored before the comparison, since a failing QCOMPARE returns at once and would leave "C"
    // in place for later rows.
    std::setlocale(LC_CTYPE, previous.constData());
    QCOMPARE(lines(list), lines(QVariantList{item(file, title, artist)}));
}

void TestFileList::eightBitText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("systemCodePage"); // empty: the locale has none
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("text");

    const QString cyr = QString::fromUtf8("Очи чёрные");
    const QByteArray cp1251 = QTextCodec::codecForName("windows-1251")->fromUnicode(cyr);
    const QByteArray koi8 = QTextCodec::codecForName("KOI8-R")->fromUnicode(cyr);
    const int russian = QLocale::Russian, english = QLocale::English;

    // Together these rows fix the order: valid UTF-8 first, then the system's code page, then the
    // window's language (Windows-1251 for Russian, Latin-1 otherwise).
    QTest::newRow("valid UTF-8 before the system's code page")
        << cyr.toUtf8() << QByteArray("KOI8-R") << russian << cyr;
    QTest::newRow("the system's code page before the window's language")
        << koi8 << QByteArray("KOI8-R") << russian << cyr;
    // A system code page is used even when the window is English.
    QTest::newRow("the system's code page under English") << koi8 << QByteArray("KOI8-R") << english << cyr;
    QTest::newRow("no code page of the system's: Windows-1251 under Russian") << cp1251 << QByteArray() << russian << cyr;
    QTest::newRow("no code page of the system's: Latin-1 under English")
        << cp1251 << QByteArray() << english << QString::fromLatin1(cp1251);
    // Each malformed sequence is not taken as UTF-8 and falls through to the language's reading:
    // Windows-1251 under Russian, the Latin-1 bytes as they stand under English.
    QTest::newRow("a UTF-8 sequence cut short is not UTF-8")
        << QByteArray("A\xD0") << QByteArray() << russian << QString::fromUtf8("AР");
    QTest::newRow("an overlong UTF-8 form is not UTF-8")
        << QByteArray("\xC0\xAF") << QByteArray() << english << QString::fromLatin1("\xC0\xAF");
    QTest::newRow("an encoded surrogate is not UTF-8")
        << QByteArray("\xED\xA0\x80") << QByteArray() << english << QString::fromLatin1("\xED\xA0\x80");
    // Empty input gives empty text under any language.
    QTest::newRow("empty") << QByteArray() << QByteArray() << russian << QString();
}

void TestFileList::eightBitText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, systemCodePage);
    QFETCH(int, language);
    QFETCH(QString, text);

    // An empty name stands for a locale with no 8-bit code page and is passed as null.
    QTextCodec *system = systemCodePage.isEmpty() ? nullptr : QTextCodec::codecForName(systemCodePage);
    // A named codec that cannot be found fails the row, rather than being passed as null and
    // testing the no-code-page path by accident.
    QVERIFY(systemCodePage.isEmpty() || system);
    QCOMPARE(bgafiles::eightBitTagText(bytes, system, QLocale::Language(language)), text);
}

// A locale whose character set is ASCII or UTF-8 has no 8-bit code page.
void TestFileList::localesWithoutAnEightBitCodePage()
{
    const QByteArray previous = std::setlocale(LC_CTYPE, nullptr);
    for (const char *locale : {"C", "POSIX", "C.UTF-8"}) {
        // A locale not installed here is skipped; setlocale then returns null and leaves the
        // current locale unchanged.
        if (!std::setlocale(LC_CTYPE, locale))
            continue;
        QTextCodec *codec = bgafiles::systemEightBitCodePage();
        QVERIFY2(!codec, locale);
    }
    // Puts back the LC_CTYPE name saved before the loop.
    std::setlocale(LC_CTYPE, previous.constData());
}

// Runs the suite under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestFileList)
#include "test_filelist.moc"
