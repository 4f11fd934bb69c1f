// MediaDB over small song databases written by the test: placeholders, the index build on the
// event loop, sort ranks under a pinned collator, the black list, and every operation without
// a database.
#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "apptest.h"
#include "catalogue_gen.h"
#include "fixture.h"
#include "mediadb.h"
#include "reservelistmodel.h"

namespace {

// One song for the generated database; the same number keys both its media_info row and its
// media_lyrics row.
struct Row {
    int num;
    const char *title;
    const char *artist;
    int date;
    const char *lyrics;
};

// Builds one SQL script: the schema, then two INSERTs per row; only num, date, title, artist and
// lyrics vary, and the rest are fixed literals. Text goes through sql_text.
void writeDatabase(const QString &path, const std::vector<Row> &rows)
{
    std::string sql = qimtest::song_schema();
    for (const Row &r : rows) {
        sql += "INSERT INTO media_info VALUES(" + std::to_string(r.num) + ", 1, 1, 0, "
               + std::to_string(r.date) + ", 0, 100, 1, 180, 0, '', " + qimtest::sql_text(r.title)
               + ", " + qimtest::sql_text(r.artist) + ", '', '', '');";
        sql += "INSERT INTO media_lyrics VALUES(" + std::to_string(r.num) + ", "
               + qimtest::sql_text(r.lyrics) + ");";
    }
    qimtest::exec_sql(path.toStdString(), sql);
}

// Each lyric word belongs to one song only, so a search names a single number: "MOON" gives 20 and
// "STARS" gives 30.
const std::vector<Row> threeSongs = {
    {10, "FIRST LOVE", "ALPHA", 200105, "SUN AND RAIN"},
    {20, "SECOND CHANCE", "BETA", 199912, "MOON"},
    {30, "THIRD TIME", "GAMMA", 202311, "STARS ABOVE"},
};

using Ranks = QList<int>;

// Song numbers in rank order.
Ranks byRank(const MediaDB &db, const std::vector<int> &numbers, bool title)
{
    // Pairs of (rank, number) are sorted, so equal ranks fall back to the song number. Numbers
    // outside the database rank as themselves.
    std::vector<std::pair<int, int>> ranked;
    for (int num : numbers)
        ranked.emplace_back(title ? db.titleRank(num) : db.artistRank(num), num);
    std::sort(ranked.begin(), ranked.end());
    Ranks out;
    for (const auto &r : ranked)
        out << r.second;
    return out;
}

// A result is a count at index 0 followed by that many song numbers; a null result gives an empty
// vector through the `result &&` check.
std::vector<int> resultNumbers(const MediaDB::SearchResult &result)
{
    std::vector<int> out;
    for (uint32_t i = 1; result && i <= result.get()[0]; ++i)
        out.push_back(static_cast<int>(result.get()[i]));
    return out;
}

} // namespace

class MediaDBTest : public QObject
{
    Q_OBJECT
private slots:
    // A fresh folder per test; the database, cache and alternate files all live in it.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void placeholderForUnknownNumbers()
    {
        MediaDB db;
        QVERIFY(db.open(dbFile(threeSongs), cacheFile(), altFile()));
        // 12345 is not in threeSongs, so this is a placeholder record.
        const qim_song_t *song = db.getSong(12345);
        QVERIFY(song);
        QCOMPARE(song->num, 12345);
        QCOMPARE(QString::fromUtf8(song->title), QStringLiteral("Unknown Title"));
        QCOMPARE(QString::fromUtf8(song->artist), QStringLiteral("Unknown Artist"));
        QCOMPARE(song->date, 199901);
        QCOMPARE(song->tempo, 60);
        QCOMPARE(song->type, 1);
        QCOMPARE(song->voice, 1);
        QCOMPARE(song->key, 0);
        QCOMPARE(song->genre, 0);
        // Placeholder text fields are non-null empty strings, so callers can read them without
        // null checks.
        for (const char *text : {song->column10_text, song->column13_text, song->column14_text, song->movie}) {
            QVERIFY(text);
            QCOMPARE(text[0], '\0');
        }
        // Asking again for the same unknown number gives back the same record, not a new one.
        QCOMPARE(db.getSong(12345), song);
        // A held record stays where it is while many more are made.
        const MediaDB::SongRef held = db.holdSong(12345);
        QCOMPARE(held.get(), song);
        // 20000 new placeholders are made while 12345 is held; the held record must neither move
        // nor be freed.
        for (int num = 100000; num < 120000; ++num)
            db.getSong(num);
        QCOMPARE(db.getSong(12345), song);
        QCOMPARE(song->num, 12345);
        // A database song is the database's own record.
        QCOMPARE(QString::fromUtf8(db.getSong(20)->title), QStringLiteral("SECOND CHANCE"));
        QVERIFY(db.hasSong(20));
        QVERIFY(!db.hasSong(12345));
    }

    // Every list row looks its song up by number: numbers close together, six-digit numbers of a
    // small catalogue, spread far apart,
    // negative, repeated (the first row of the table wins) and at the ends of the int range.
    void songsAreFoundByNumber()
    {
        const struct {
            const char *name;
            std::vector<Row> rows;
        } cases[] = {
            {"dense with gaps", {{3, "C", "A", 200001, ""}, {4, "D", "A", 200001, ""},
                                 {9, "I", "A", 200001, ""}, {500, "E", "A", 200001, ""}}},
            {"six digits, few songs", {{100000, "LOW", "A", 200001, ""}, {999999, "HIGH", "A", 200001, ""}}},
            {"spread thin", {{1, "ONE", "A", 200001, ""}, {1000000, "MILLION", "A", 200001, ""},
                             {2147483647, "TOP", "A", 200001, ""}}},
            {"negative and repeated", {{0, "ZERO", "A", 200001, ""}, {-7, "FIRST", "A", 200001, ""},
                                       {3, "THREE", "A", 200001, ""}, {-7, "SECOND", "A", 200001, ""}}},
            {"lowest int", {{-2147483647 - 1, "LOW", "A", 200001, ""}, {5, "FIVE", "A", 200001, ""}}},
            {"no songs", {}},
        };
        for (const auto &c : cases) {
            MediaDB db;
            QVERIFY2(db.open(dbFile(c.rows), cacheFile(), altFile()), c.name);
            constexpr int lowest = std::numeric_limits<int>::min();
            constexpr int highest = std::numeric_limits<int>::max();
            // Probes are the int extremes plus every row's number and its neighbours; the guards
            // keep r.num - 1 and r.num + 1 from overflowing at the int limits.
            std::vector<int> probes = {0, 1, -1, highest, lowest};
            for (const Row &r : c.rows) {
                probes.push_back(r.num);
                if (r.num > lowest)
                    probes.push_back(r.num - 1);
                if (r.num < highest)
                    probes.push_back(r.num + 1);
            }
            for (int num : probes) {
                // The first matching row in table order is the expected answer, e.g. -7 gives
                // "FIRST", not "SECOND".
                const Row *first = nullptr;
                for (const Row &r : c.rows) {
                    if (r.num == num && !first)
                        first = &r;
                }
                const QByteArray what = QByteArray(c.name) + ", number " + QByteArray::number(num);
                QVERIFY2(db.hasSong(num) == (first != nullptr), what.constData());
                // A placeholder carries the number it was asked for, so this holds for known and
                // unknown numbers alike.
                QVERIFY2(db.getSong(num)->num == num, what.constData());
                const QString title = QString::fromUtf8(db.getSong(num)->title);
                QCOMPARE(title, first ? QString::fromUtf8(first->title) : QStringLiteral("Unknown Title"));
                QVERIFY2(db.holdSong(num).get() == db.getSong(num), what.constData());
                if (!first) {
                    // An unknown number ranks as itself and has no position.
                    QCOMPARE(db.titleRank(num), num);
                    QCOMPARE(db.positionOf(num), -1);
                }
            }
        }
    }

    // Reservation lists may name new unknown numbers without end: the placeholders alive stay
    // those that rows hold, and a few recent ones.
    void placeholdersGoWithTheirLastHolder()
    {
        MediaDB db;
        QVERIFY(db.open(dbFile(threeSongs), cacheFile(), altFile()));
        // 50000 placeholders with no holder must not pile up; at most 64 stay alive.
        for (int num = 100000; num < 150000; ++num)
            QCOMPARE(db.getSong(num)->num, num);
        QVERIFY2(db.placeholderCount() <= 64, qPrintable(QString::number(db.placeholderCount())));

        // Lists of three songs, each list naming three new numbers, as the controller takes them.
        ReserveListModel reserve(nullptr, &db);
        // The first list appends rows 0 to 2; each later list updates those three rows in place
        // with numbers never used before, e.g. list 1, row 2 gives 200005.
        for (int list = 0; list < 10000; ++list) {
            for (int row = 0; row < 3; ++row) {
                const ReserveSongParameters entry{200000 + list * 3 + row, 0, 0, 2, 0};
                if (row < reserve.rowCount())
                    reserve.updateEntry(row, entry);
                else
                    reserve.appendEntry(entry);
            }
        }
        // 64 recent placeholders plus the 3 held by the current rows.
        QVERIFY2(db.placeholderCount() <= 64 + 3, qPrintable(QString::number(db.placeholderCount())));
        QCOMPARE(QString::fromUtf8(reserve.songAt(0)->title), QStringLiteral("Unknown Title"));

        // Each SongRef keeps its placeholder alive above the 64 limit, and later lookups return
        // that same record.
        std::vector<MediaDB::SongRef> held;
        for (int num = 300000; num < 301000; ++num)
            held.push_back(db.holdSong(num));
        QVERIFY(db.placeholderCount() >= 1000);
        QCOMPARE(db.getSong(300500), held[500].get());
        QCOMPARE(db.holdSong(300999).get(), held.back().get());
        // Dropping both the refs and the rows removes the last holders, so the count falls back to
        // the limit.
        held.clear();
        reserve.clear();
        QVERIFY2(db.placeholderCount() <= 64, qPrintable(QString::number(db.placeholderCount())));

        // A database song is never a placeholder.
        const int before = db.placeholderCount();
        QCOMPARE(QString::fromUtf8(db.holdSong(20)->title), QStringLiteral("SECOND CHANCE"));
        QCOMPARE(db.placeholderCount(), before);
    }

    // A row may outlive the database object; its placeholder stays readable.
    void heldPlaceholderOutlivesTheDatabase()
    {
        // Declared outside the block so that it outlives the MediaDB.
        MediaDB::SongRef held;
        {
            MediaDB db;
            held = db.holdSong(4242);
        }
        QCOMPARE(held->num, 4242);
        QCOMPARE(QString::fromUtf8(held->artist), QStringLiteral("Unknown Artist"));
    }

    void everythingIsSafeWithoutADatabase()
    {
        MediaDB db;
        QSignalSpy released(&db, &MediaDB::songsAboutToBeReleased);
        QCOMPARE(QString::fromUtf8(db.getSong(7)->title), QStringLiteral("Unknown Title"));
        QVERIFY(!db.hasSong(7));
        QCOMPARE(db.songCount(), 0);
        QVERIFY(!db.needsIndexing());
        QCOMPARE(db.newestSongDate(), 0);
        // With no database, search gives a null result; an opened but unindexed one gives an
        // empty, non-null result instead.
        QVERIFY(!db.search(QByteArray(), QIM_SEARCH_ALL));
        db.setBlackList({1, 2});
        db.setBlackListEnabled(true);
        QVERIFY(!db.saveCache());
        db.startIndexing();
        QVERIFY(!db.isIndexing());
        QVERIFY(!db.isReady());
        QCOMPARE(db.titleRank(7), 7);
        QCOMPARE(db.artistRank(7), 7);
        db.close();
        // close without an open database emits no release signal.
        QCOMPARE(released.count(), 0);
        // A failed open leaves the same state.
        QVERIFY(!db.open(m_dir->filePath(QStringLiteral("missing.db")), cacheFile(), altFile()));
        QVERIFY(!db.isOpen());
        QCOMPARE(db.songCount(), 0);
        QVERIFY(!db.search(QByteArray("LOVE"), QIM_SEARCH_ALL));
    }

    void buildReportsEachSongThenCompletes()
    {
        MediaDB db;
        QVERIFY(db.open(dbFile(threeSongs), cacheFile(), altFile()));
        QVERIFY(db.needsIndexing());
        QVERIFY(db.isReady());
        QSignalSpy progress(&db, &MediaDB::progress);
        QSignalSpy completed(&db, &MediaDB::completed);
        QSignalSpy failed(&db, &MediaDB::indexBuildError);
        // A zero slice makes each turn index one song, so progress arrives once per song as (index
        // of last song indexed, total): (0,3), (1,3), (2,3).
        db.setIndexSlice(std::chrono::nanoseconds(0)); // one song per turn
        db.startIndexing();
        // isReady drops for the length of the build.
        QVERIFY(!db.isReady());
        db.startIndexing(); // a second start while the build runs changes nothing
        QVERIFY(completed.wait(5000));
        QVERIFY(db.isReady());
        const QList<QList<QVariant>> expected = {{0, 3}, {1, 3}, {2, 3}};
        QCOMPARE(QList<QList<QVariant>>(progress), expected);
        QCOMPARE(completed.count(), 1);
        QCOMPARE(failed.count(), 0);
        QVERIFY(!db.needsIndexing());
        QCOMPARE(resultNumbers(db.search(QByteArray("MOON"), QIM_SEARCH_ALL)), std::vector<int>{20});

        // The second MediaDB uses the same cache path, so it loads the saved index and needs no
        // build.
        QVERIFY(db.saveCache());
        MediaDB cached;
        QVERIFY(cached.open(dbFile(threeSongs), cacheFile(), altFile()));
        QVERIFY(!cached.needsIndexing());
        QCOMPARE(resultNumbers(cached.search(QByteArray("STARS"), QIM_SEARCH_ALL)), std::vector<int>{30});
    }

    // Each turn of the build indexes songs for a slice of time, then lets the event loop run; it
    // reports once per turn, the last song indexed.
    void buildIndexesSeveralSongsPerTurnAndYields()
    {
        // 3000 songs from seed 11; a 1 ms slice then covers several songs per turn.
        const QString path = generatedDb(3000, 11);
        QVERIFY(!path.isEmpty());
        MediaDB db;
        QVERIFY(db.open(path, cacheFile(), altFile()));
        const int songs = db.songCount();
        QCOMPARE(songs, 3000);
        db.setIndexSlice(std::chrono::milliseconds(1));
        QSignalSpy progress(&db, &MediaDB::progress);
        QSignalSpy completed(&db, &MediaDB::completed);
        int otherTurns = 0;
        // A zero-interval timer fires on each pass of the event loop; counting the passes during
        // the build shows that the build yields between turns.
        QTimer other;
        other.setInterval(0);
        connect(&other, &QTimer::timeout, this, [&] {
            if (db.isIndexing())
                ++otherTurns;
        });
        other.start();
        db.startIndexing();
        QVERIFY(completed.wait(60000));
        other.stop();

        QVERIFY2(progress.count() > 1, "the whole build ran in one turn");
        QVERIFY2(progress.count() < songs / 2, qPrintable(QString::number(progress.count())));
        // Between any two progress reports at least one other event-loop pass ran.
        QVERIFY(otherTurns >= progress.count() - 1);
        int last = -1;
        // Indices rise strictly, each report gives the total, and the last one is songs - 1.
        for (const QList<QVariant> &report : progress) {
            QVERIFY(report.at(0).toInt() > last);
            last = report.at(0).toInt();
            QCOMPARE(report.at(1).toInt(), songs);
        }
        QCOMPARE(last, songs - 1);
        QVERIFY(!db.needsIndexing());
        QVERIFY(db.isReady());
    }

    void searchBeforeTheIndexFindsNothing()
    {
        MediaDB db;
        QVERIFY(db.open(dbFile(threeSongs), cacheFile(), altFile()));
        const MediaDB::SearchResult result = db.search(QByteArray("MOON"), QIM_SEARCH_ALL);
        QVERIFY(result);
        // An opened but unindexed database gives a valid result holding zero songs.
        QCOMPARE(result.get()[0], 0u);
    }

    void closeStopsTheBuildAndAnnouncesTheRelease()
    {
        QString titleSeenAtRelease; // outlives db, whose destruction announces a release too
        MediaDB db;
        QSignalSpy released(&db, &MediaDB::songsAboutToBeReleased);
        QVERIFY(db.open(dbFile(threeSongs), cacheFile(), altFile()));
        QCOMPARE(released.count(), 0);
        QSignalSpy progress(&db, &MediaDB::progress);
        QSignalSpy completed(&db, &MediaDB::completed);
        // The signal comes while the records are still readable.
        connect(&db, &MediaDB::songsAboutToBeReleased, this, [&] {
            titleSeenAtRelease = QString::fromUtf8(db.getSong(30)->title);
        });
        // Closing from inside the first progress handler stops the build after its first report.
        connect(&db, &MediaDB::progress, this, [&db] { db.close(); });
        db.startIndexing();
        QTRY_COMPARE(released.count(), 1);
        QCOMPARE(titleSeenAtRelease, QStringLiteral("THIRD TIME"));
        QVERIFY(!db.isIndexing());
        // Leaves time for further build turns; there must be none, so progress stays at 1 and
        // completed at 0.
        QTest::qWait(50);
        QCOMPARE(progress.count(), 1);
        QCOMPARE(completed.count(), 0);
        // After close there is no index left to save.
        QVERIFY(!db.saveCache());
        // Keeps the handler from closing the database during the opens below.
        disconnect(&db, &MediaDB::progress, this, nullptr);

        // The first open comes after a close, so it releases nothing; the second replaces an open
        // database, which makes the second release.
        QVERIFY(db.open(dbFile(threeSongs), cacheFile(), altFile()));
        QVERIFY(db.open(dbFile(threeSongs), cacheFile(), altFile())); // a re-open releases first
        QCOMPARE(released.count(), 2);
    }

    void destructionAnnouncesTheRelease()
    {
        int announced = 0;
        {
            MediaDB db;
            QVERIFY(db.open(dbFile(threeSongs), cacheFile(), altFile()));
            connect(&db, &MediaDB::songsAboutToBeReleased, this, [&announced] { ++announced; });
        }
        // Destroying an open database emits the release signal exactly once.
        QCOMPARE(announced, 1);
    }

    void newestDate_data()
    {
        QTest::addColumn<int>("lastDate");
        QTest::addColumn<int>("expected");
        // threeSongs dates are 200105, 199912 and 202311; in the second row the added last song is
        // older, so the newest stays 202311 from song 30.
        QTest::newRow("held by the last song") << 202312 << 202312;
        QTest::newRow("held by a middle song") << 199001 << 202311;
    }

    void newestDate()
    {
        QFETCH(int, lastDate);
        QFETCH(int, expected);
        std::vector<Row> rows = threeSongs;
        rows.push_back({40, "FOURTH", "DELTA", lastDate, "X"});
        MediaDB db;
        QVERIFY(db.open(dbFile(rows), cacheFile(), altFile()));
        QCOMPARE(db.newestSongDate(), expected);
    }

    void sortLocaleChoice()
    {
        // A C system locale gives way to the given language; any other system locale keeps its own
        // language.
        QCOMPARE(MediaDB::sortLocaleFor(QLocale::c(), QLocale::Russian).language(), QLocale::Russian);
        QCOMPARE(MediaDB::sortLocaleFor(QLocale(QLocale::C), QLocale::English).language(), QLocale::English);
        QCOMPARE(MediaDB::sortLocaleFor(QLocale(QLocale::German, QLocale::Germany), QLocale::Russian).language(),
                 QLocale::German);
    }

    // Code-point order would put every capital before every small letter and "Ё" after "Я";
    // the Russian collation orders by letter first, "Ё" as a variant of "Е".
    void ranksFollowTheCollator()
    {
        const std::vector<Row> rows = {
            {1, "яблоко", "Борис", 200001, "A"},
            {2, "Ёлка", "анна", 200001, "B"},
            {3, "ель", "Вера", 200001, "C"},
            {4, "Арбуз", "борис", 200001, "D"},
            {5, "банан", "Алла", 200001, "E"},
            {6, "Жук", "ёжик", 200001, "F"},
            {7, "Арбуз", "Вера", 200001, "G"},
        };
        MediaDB db;
        // Pinned before open, so the ranks do not depend on the locale of the machine running the
        // test.
        db.setSortLocale(QLocale(QLocale::Russian, QLocale::Russia));
        QVERIFY(db.open(dbFile(rows), cacheFile(), altFile()));
        const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7};
        // Title order: Арбуз (4), Арбуз (7), банан, Ёлка, ель, Жук, яблоко. Ёлка comes before ель
        // because Ё counts as Е and к sorts before ь.
        QCOMPARE(byRank(db, all, true), (Ranks{4, 7, 5, 2, 3, 6, 1}));
        // Вера's songs go by title: "Арбуз" (7) before "ель" (3)
        QCOMPARE(byRank(db, all, false), (Ranks{5, 2, 4, 1, 7, 3, 6}));
        // Ranks are positions 0..n-1; equal titles keep song-number order.
        QCOMPARE(db.titleRank(4), 0);
        // Same title as song 4, so the song number puts 7 second.
        QCOMPARE(db.titleRank(7), 1);
        QCOMPARE(db.titleRank(1), 6);
        // Positions in the artist order 5, 2, 4, 1, 7, 3, 6: song 7 sits at index 4 and song 3 at
        // index 5. Also, борис (4) precedes Борис (1) here.
        QCOMPARE(db.artistRank(7), 4);
        QCOMPARE(db.artistRank(3), 5);
        // 99 is not in the database, so its ranks fall back to the number.
        QCOMPARE(db.titleRank(99), 99);
        QCOMPARE(db.artistRank(99), 99);
        // The orders kept beside the ranks list the same songs the same way.
        const auto numbersOf = [&db](const std::vector<int> &positions) {
            Ranks out;
            for (int position : positions)
                out << db.getSong(position + 1)->num; // the songs are 1..7, at positions 0..6
            return out;
        };
        QCOMPARE(numbersOf(db.titleOrder()), byRank(db, all, true));
        QCOMPARE(numbersOf(db.artistOrder()), byRank(db, all, false));
    }

    void ranksOfAnEarlierDatabaseAreDropped()
    {
        MediaDB db;
        // "AAA" (600) sorts before "ZZZ" (500), so 500 has title rank 1.
        QVERIFY(db.open(dbFile({{500, "ZZZ", "ZZZ", 200001, "A"}, {600, "AAA", "AAA", 200001, "B"}}),
                        cacheFile(), altFile()));
        QCOMPARE(db.titleRank(500), 1);
        // A second file name, so the first database file is not removed while it may still be
        // open. After this open, 500 is unknown and ranks as 500, while 10 ("FIRST LOVE") ranks
        // first.
        QVERIFY(db.open(dbFile(threeSongs, QStringLiteral("other.db")), cacheFile(), altFile()));
        QCOMPARE(db.titleRank(500), 500);
        QCOMPARE(db.titleRank(10), 0);
    }

    // The ranks are made beside the index build: whenever they are first asked for, they are the
    // same, and a database let go before they were asked for leaves none of its own behind.
    void ranksWheneverAsked_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("at once") << "at once";
        QTest::newRow("after the build") << "after the build";
        QTest::newRow("after a close") << "after a close";
        QTest::newRow("after another open") << "after another open";
    }
    void ranksWheneverAsked()
    {
        QFETCH(QString, when);
        // Both MediaDB objects open the same generated file; the reference's orders are the
        // expected values.
        const QString path = generatedDb(3000, 5);
        QVERIFY(!path.isEmpty());
        MediaDB reference;
        QVERIFY(reference.open(path, cacheFile(), altFile()));
        const std::vector<int> titleOrder = reference.titleOrder();
        const std::vector<int> artistOrder = reference.artistOrder();
        QCOMPARE(int(titleOrder.size()), 3000);

        MediaDB db;
        QVERIFY(db.open(path, cacheFile(), altFile()));
        if (when == QLatin1String("after the build")) {
            QSignalSpy completed(&db, &MediaDB::completed);
            db.startIndexing();
            QVERIFY(completed.wait(60000));
        } else if (when == QLatin1String("after a close")) {
            db.close();
            // After close the orders are empty and ranks fall back to the number.
            QVERIFY(db.titleOrder().empty());
            QCOMPARE(db.titleRank(10), 10);
            QVERIFY(db.open(path, cacheFile(), altFile()));
        } else if (when == QLatin1String("after another open")) {
            // Returns early because the other database's three songs cannot be compared with the
            // 3000-song orders.
            QVERIFY(db.open(dbFile(threeSongs), cacheFile(), altFile()));
            QCOMPARE(byRank(db, {30, 20, 10}, true), (Ranks{10, 20, 30}));
            QCOMPARE(int(db.titleOrder().size()), 3);
            return;
        }
        QVERIFY(db.titleOrder() == titleOrder);
        QVERIFY(db.artistOrder() == artistOrder);
    }

    void blackListIsReplacedAsAWhole()
    {
        MediaDB db;
        QVERIFY(db.open(dbFile(threeSongs), cacheFile(), altFile()));
        db.startIndexing();
        // The build ends only on later event-loop turns, so a spy made after startIndexing still
        // sees completed.
        QSignalSpy completed(&db, &MediaDB::completed);
        QVERIFY(completed.wait(5000));
        db.setBlackList({10, 20});
        db.setBlackListEnabled(true);
        // An empty query with QIM_SEARCH_ALL lists every song; blacklisting 10 and 20 leaves only
        // 30.
        QCOMPARE(resultNumbers(db.search(QByteArray(), QIM_SEARCH_ALL)), std::vector<int>{30});
        db.setBlackList({30});
        // The new list {30} replaces {10, 20} rather than joining it, so two songs remain.
        QCOMPARE(resultNumbers(db.search(QByteArray(), QIM_SEARCH_ALL)).size(), size_t(2));
        db.setBlackListEnabled(false);
        QCOMPARE(resultNumbers(db.search(QByteArray(), QIM_SEARCH_ALL)).size(), size_t(3));
    }

    // Whether a search now would leave out other songs than the last one: the controller fills
    // the list again only then.
    void blackListFilterChangeIsSeen()
    {
        MediaDB db;
        QVERIFY(db.open(dbFile(threeSongs), cacheFile(), altFile()));
        struct Step {
            const char *what;
            std::function<void()> act;
            bool changed;
        };
        // Each flag compares what a search now would filter with what the last search filtered.
        // {20, 20} and then {20} again filter as the last search did, so they give false; an empty
        // list filters nothing, like the unfiltered search before it, so it also gives false.
        const std::vector<Step> steps = {
            {"searched", [&] { db.search(QByteArray(), QIM_SEARCH_ALL); }, false},
            {"a list, filtering off", [&] { db.setBlackList({20}); }, false},
            {"filtering on", [&] { db.setBlackListEnabled(true); }, true},
            {"searched again", [&] { db.search(QByteArray(), QIM_SEARCH_ALL); }, false},
            {"the same list in other words", [&] { db.setBlackList({20, 20}); }, false},
            {"filtering on again", [&] { db.setBlackListEnabled(true); }, false},
            {"another list", [&] { db.setBlackList({10, 20}); }, true},
            {"back to the searched list", [&] { db.setBlackList({20}); }, false},
            {"filtering off", [&] { db.setBlackListEnabled(false); }, true},
            {"searched unfiltered", [&] { db.search(QByteArray("LOVE"), QIM_SEARCH_ALL); }, false},
            {"an empty list, filtering on", [&] { db.setBlackList({}); db.setBlackListEnabled(true); }, false},
            {"a list again", [&] { db.setBlackList({30}); }, true},
            {"the database opened again", [&] { db.open(dbFile(threeSongs), cacheFile(), altFile()); }, false},
            {"closed", [&] { db.setBlackList({30}); db.setBlackListEnabled(true); db.close(); }, false},
        };
        for (const Step &step : steps) {
            step.act();
            QVERIFY2(db.blackListFilterChanged() == step.changed, step.what);
        }
    }

    // The database file is damaged under the running build: the build fails, stops, and says so.
    void damagedDatabaseFailsTheBuild()
    {
        const QString original = generatedDb(600, 7);
        QVERIFY(!original.isEmpty());
        const QString copy = m_dir->filePath(QStringLiteral("copy.db"));
        QVERIFY(QFile::copy(original, copy));

        MediaDB db;
        QVERIFY(db.open(copy, cacheFile(), altFile()));
        // One song per turn: a slice of a few milliseconds may build all 600 before the damage.
        db.setIndexSlice(std::chrono::nanoseconds(0));
        QSignalSpy failed(&db, &MediaDB::indexBuildError);
        QSignalSpy completed(&db, &MediaDB::completed);
        QSignalSpy progress(&db, &MediaDB::progress);
        db.startIndexing();
        // Waits until the build is running before the damage, so the failure comes from a build in
        // progress.
        QTRY_VERIFY(progress.count() >= 1);
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Overwrites the back half of the file with one repeated byte.
        const qint64 half = file.size() / 2;
        QVERIFY(file.seek(half));
        file.write(QByteArray(static_cast<int>(file.size() - half), '\xA5'));
        file.close();

        // Waits for either outcome, so a wrong completion fails the comparisons below instead of
        // timing out.
        QTRY_VERIFY_WITH_TIMEOUT(failed.count() == 1 || completed.count() == 1, 20000);
        QCOMPARE(completed.count(), 0);
        QCOMPARE(failed.count(), 1);
        QVERIFY(!db.isIndexing());
        // The failed build leaves indexing still needed and writes no cache file.
        QVERIFY(db.needsIndexing());
        QVERIFY(!db.saveCache());
        QVERIFY(!QFile::exists(cacheFile()));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    // A generated catalogue with lyrics, or the empty text (said why) when it could not be made.
    QString generatedDb(uint32_t songs, uint32_t seed)
    {
        catalogue_gen::Options options;
        options.songs = songs;
        options.seed = seed;
        const QString path = m_dir->filePath(QStringLiteral("generated.db"));
        std::string error;
        // On failure the reason goes to the log and the empty path makes the caller's QVERIFY
        // fail.
        if (!catalogue_gen::generate(options, path.toStdString(), std::string(), &error)) {
            qWarning("catalogue: %s", error.c_str());
            return QString();
        }
        return path;
    }

    QString dbFile(const std::vector<Row> &rows, const QString &name = QStringLiteral("content.db"))
    {
        // Removes any earlier file first, so the script's schema never meets tables left from a
        // previous call.
        const QString path = m_dir->filePath(name);
        QFile::remove(path);
        writeDatabase(path, rows);
        return path;
    }
    // Fixed names inside the test folder, shared by every MediaDB in a test; this sharing is how a
    // second object finds a saved index.
    QString cacheFile() const { return m_dir->filePath(QStringLiteral("search.index")); }
    QString altFile() const { return m_dir->filePath(QStringLiteral("alternate.txt")); }
};

QIM_APP_TEST_MAIN(QCoreApplication, MediaDBTest)

#include "test_mediadb.moc"
