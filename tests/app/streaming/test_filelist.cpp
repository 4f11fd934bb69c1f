// The background-music list: which files a folder contributes, in which order, and what their
// tags say.
#include "audiofixtures.h"
#include "bgafilelist.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using audiofixtures::Kind;

namespace {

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
        out << QString("%1 | %2 | %3 (%4 keys)")
                   .arg(map.value("filepath").toString(), map.value("title").toString(),
                        map.value("artist").toString())
                   .arg(map.size());
    }
    return out;
}

} // namespace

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

private:
    QString path(const QString &relative) const { return dir_.filePath(relative); }
    void makeAudio(const QString &relative, Kind kind);

    QTemporaryDir dir_;
    QString toneMp3_;
};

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
    QVERIFY(audiofixtures::writeId3v2(path("tree/a.mp3"), "Alpha", "Artist A"));
    makeAudio("tree/SONG.MP3", Kind::Mp3);
    makeAudio("tree/B.wav", Kind::Wav);
    QVERIFY(audiofixtures::writeText(path("tree/notes.txt"), "not music"));
    QVERIFY(audiofixtures::writeText(path("tree/cover.jpg"), "not music"));
    makeAudio("tree/.hidden.mp3", Kind::Mp3);
    makeAudio("tree/x/b.ogg", Kind::Ogg);
    makeAudio("tree/x/d.flac", Kind::Flac);
    makeAudio("tree/x/y/c.mp3", Kind::Mp3);
    makeAudio("tree/W/z.mp2", Kind::Mp2);
    makeAudio("tree/.secret/e.mp3", Kind::Mp3);

    makeAudio("single/d.flac", Kind::Flac);
    QVERIFY(audiofixtures::writeText(path("single/readme.txt"), "text"));
    makeAudio("cwd/here.mp3", Kind::Mp3);

    makeAudio("tone.mp3", Kind::Mp3);
    toneMp3_ = path("tone.mp3");
}

// Direct files and direct subfolders only, files before subfolders, each level sorted by name
// without regard to case; hidden entries and other extensions are left out.
void TestFileList::folderScan()
{
    const QString root = QFileInfo(path("tree")).absoluteFilePath();
    const QVariantList expected{
        item(root + "/a.mp3", "Alpha", "Artist A"),
        item(root + "/B.wav", "B.wav", ""),
        item(root + "/SONG.MP3", "SONG.MP3", ""),
        item(root + "/W/z.mp2", "z.mp2", ""),
        item(root + "/x/b.ogg", "b.ogg", ""),
    };
    for (int run = 0; run < 2; ++run)
        QCOMPARE(lines(bgafiles::buildFileList({QUrl::fromLocalFile(path("tree"))})), lines(expected));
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
    QTest::newRow("missing file") << QUrl::fromLocalFile(path("single/missing.mp3")) << QVariantList{};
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
    QCOMPARE(lines(bgafiles::buildFileList({url})), lines(expected));
}

// An empty path makes a QDir of the current folder; the list must not pick that up.
void TestFileList::emptyUrlDoesNotScanTheCurrentFolder()
{
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(path("cwd")));
    const QVariantList list = bgafiles::buildFileList({QUrl(), QUrl("file:")});
    QDir::setCurrent(previous);
    QCOMPARE(lines(list), QStringList());
}

void TestFileList::urlsKeepTheirOrder()
{
    const QString flac = path("single/d.flac");
    const QVariantList list = bgafiles::buildFileList(
        {QUrl::fromLocalFile(flac), QUrl::fromLocalFile(path("tree/W")), QUrl::fromLocalFile(toneMp3_)});
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0].toMap().value("filepath").toString(), flac);
    QCOMPARE(list[1].toMap().value("title").toString(), QString("z.mp2"));
    QCOMPARE(list[2].toMap().value("filepath").toString(), toneMp3_);
}

void TestFileList::tags_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind"); // 0 none, 1 ID3v2, 2 ID3v1
    QTest::addColumn<QString>("tagTitle");
    QTest::addColumn<QString>("tagArtist");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");

    QTest::newRow("title and artist") << "both.mp3" << 1 << "Song" << "Singer" << "Song" << "Singer";
    QTest::newRow("title without artist") << "title.mp3" << 1 << "Only Title" << "" << "Only Title" << "";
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
    QFile::remove(file);
    QVERIFY(QFile::copy(toneMp3_, file));
    if (kind == 1)
        QVERIFY(audiofixtures::writeId3v2(file, tagTitle, tagArtist));
    if (kind == 2)
        QVERIFY(audiofixtures::writeId3v1(file, tagTitle, tagArtist));

    QVariantList list;
    bgafiles::makeFileItem(list, file);
    QCOMPARE(lines(list), lines(QVariantList{item(file, title, artist)}));
}

QTEST_GUILESS_MAIN(TestFileList)
#include "test_filelist.moc"
