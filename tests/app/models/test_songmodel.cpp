/*
 * Tests SongModel, the list of song numbers behind the song views. The model keeps its items in
 * the order they were added and shows them as rows in one of several sort modes. Its rows must
 * match insertionOrder, which inserts each item in turn at the upper bound of its key using the
 * database's title and artist ranks. That is checked on a fixed catalogue and on seeded random
 * ones, for single appends, large batches, whole search results and changes of mode. Other tests
 * cover the logged model signals, role values, bad ranges, lazily made and C++-owned items, and
 * the database closing or being destroyed.
 */
#include <QAbstractItemModelTester>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <map>
#include <random>

#include "songdb_fixture.h"
#include "songmodel.h"
#include "translation_probe.h"

using qimtest::ModelSignalLog;
using qimtest::SongDatabase;
using qimtest::SongRow;
using qimtest::song;

namespace {

// Title order (English collation): alpha 20, Bravo 40, Charlie 30, Delta 10, Echo 50, Foxtrot 60,
// then Cyrillic 70. Artist order: alpha band 30, Bravo 10, Bravo 40 (equal texts by number),
// Charlie 20, Delta 50, Zulu 60, then Cyrillic 70.
std::vector<SongRow> catalogue()
{
    return {
        song(10, "Delta", "Bravo", 200),
        song(20, "alpha", "Charlie", 210),
        song(30, "Charlie", "alpha band", 220),
        song(40, "Bravo", "Bravo", 230),
        song(50, "Echo", "Delta", 240, "Film"),
        song(60, "Foxtrot 100%1", "Zulu", 250, "Film %1"),
        song(70, QString::fromUtf8("Ёлка"), QString::fromUtf8("ёлочка"), 260),
    };
}

// Songs from 100 to below end, some numbers left out, with many equal texts (some equal but for
// letter case) and Cyrillic ones.
std::vector<SongRow> randomCatalogue(std::mt19937 &random, int end)
{
    // The empty word and the case variants give many equal texts, so ties in the ranks are common.
    const QStringList words{"Love", "love", "Night", "Снег", "снег", "Day", "Ёж", "A", "a b", ""};
    auto pick = [&](const QStringList &list) {
        // The generator's output modulo the list size picks an index within the list.
        return list[static_cast<int>(random() % static_cast<unsigned>(list.size()))];
    };
    std::vector<SongRow> songs;
    // Steps of 1 to 3 leave some numbers out, so numbers inside the range can be unknown to the
    // database.
    for (int num = 100; num < end; num += 1 + static_cast<int>(random() % 3))
        songs.push_back(song(num, pick(words) + " " + pick(words), pick(words), 100));
    return songs;
}

// The rows as indices in the order the songs were added, told apart by their items, which
// tells apart rows of the same number.
std::vector<int> rowItemIndices(const SongModel &model)
{
    // Maps each item to its position in insertion order, so each row's item can be traced back to
    // the order in which it was added.
    std::map<const SongModelItem *, int> indexOf;
    for (size_t i = 0; i < model.itemCount(); ++i)
        indexOf[model.item(i)] = static_cast<int>(i);
    std::vector<int> out;
    for (int row = 0; row < model.rowCount(); ++row) {
        auto *item = model.index(row).data(AbstractSongModel::OptsRole).value<SongModelItem *>();
        // A row that yields no item is marked -1, which no insertion index matches.
        out.push_back(item ? indexOf.at(item) : -1);
    }
    return out;
}

bool sortsBefore(MediaDB &db, int mode, int a, int b)
{
    // Mode 0 is handled by the caller. Mode 2 compares title ranks, 3 artist ranks, and 4 artist
    // then title. Any other value, such as 1, 7, 9 or -1, compares the numbers themselves.
    switch (mode) {
    case 2: return db.titleRank(a) < db.titleRank(b);
    case 3: return db.artistRank(a) < db.artistRank(b);
    case 4:
        if (db.artistRank(a) != db.artistRank(b))
            return db.artistRank(a) < db.artistRank(b);
        return db.titleRank(a) < db.titleRank(b);
    default: return a < b;
    }
}

// The rows as inserting each item in turn at the upper bound of its key gives them.
std::vector<int> insertionOrder(MediaDB &db, const SongModel &model)
{
    std::vector<int> order;
    std::vector<int> numbers;
    for (size_t i = 0; i < model.itemCount(); ++i)
        numbers.push_back(model.item(i)->num());
    for (size_t i = 0; i < numbers.size(); ++i) {
        // Unsorted rows are simply in insertion order.
        if (model.sortMode() == 0) {
            order.push_back(static_cast<int>(i));
            continue;
        }
        // upper_bound places the new item after every item whose key is equal, so ties keep
        // insertion order. With numbers 30, 10, 30 by number, the order builds as [0], then [1,
        // 0], then [1, 0, 2].
        auto place = std::upper_bound(order.begin(), order.end(), static_cast<int>(i),
                                      [&](int a, int b) {
                                          return sortsBefore(db, model.sortMode(), numbers[a], numbers[b]);
                                      });
        order.insert(place, static_cast<int>(i));
    }
    return order;
}

} // namespace

class TestSongModel : public qimtest::ModelTest<SongModel> {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void insertionSignals_data();
    void insertionSignals();
    void modesOrderRows_data();
    void modesOrderRows();
    void equalKeysKeepInsertionOrder();
    void fillEqualsOneByOneInsertionOnRandomData_data();
    void fillEqualsOneByOneInsertionOnRandomData();
    void databaseOrderFillEqualsSortingByRank_data();
    void databaseOrderFillEqualsSortingByRank();
    void setSortModeRebuildsAndKeepsItems();
    void replacingAndClearingSignals();
    void removeRowsRefusesBadRanges_data();
    void removeRowsRefusesBadRanges();
    void removingAdjacentSortedRowsKeepsTheOthers();
    void removeNumberTakesTheFirstRowOnly();
    void itemsDieOnlyAfterTheAnnouncement();
    void isAFlatList();
    void roleValues();
    void titleWithMovie();
    void outOfRangeRowsAndUnknownRolesAreInvalid();
    void capitalizedArtists();
    void unknownNumbersShowThePlaceholder();
    void clearsWhenTheDatabaseReleasesItsSongs();
    void clearsWhenTheDatabaseObjectGoes();
    void searchResultFillsInRankOrder();
    void itemsSurviveTheQmlGarbageCollector();
    void itemsAreMadeWhenAskedForAndKept_data();
    void clearingEndsOnlyTheItemsMade_data();
    void clearingEndsOnlyTheItemsMade();
    void itemsAreMadeWhenAskedForAndKept();

};

void TestSongModel::init()
{
    start(catalogue());
}

void TestSongModel::cleanup()
{
    finish();
}

void TestSongModel::insertionSignals_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<std::vector<int>>("before");
    QTest::addColumn<std::vector<int>>("added");
    QTest::addColumn<QStringList>("signals");
    // Empty batches emit nothing, and a batch is announced as a single insert of its whole span.
    QTest::newRow("nothing into empty") << 0 << std::vector<int>{} << std::vector<int>{}
                                        << QStringList{};
    QTest::newRow("nothing into rows") << 1 << std::vector<int>{10, 20} << std::vector<int>{}
                                       << QStringList{};
    QTest::newRow("into empty") << 0 << std::vector<int>{} << std::vector<int>{30, 10, 20}
                                << QStringList{"count", "insert 0 2"};
    // Announced at the end whatever the mode; the old rows may now show other songs.
    QTest::newRow("unsorted after rows")
        << 0 << std::vector<int>{10, 20, 30} << std::vector<int>{5}
        << QStringList{"count", "insert 3 3", "data 0 2"};
    // By number, 5 and 7 belong before 10 and 20. Yet the insert is logged at rows 2 to 3, with a
    // data change over rows 0 to 1, so the new rows are announced at the end just as when
    // unsorted.
    QTest::newRow("sorted before rows")
        << 1 << std::vector<int>{10, 20} << std::vector<int>{5, 7}
        << QStringList{"count", "insert 2 3", "data 0 1"};
}

void TestSongModel::insertionSignals()
{
    QFETCH(int, mode);
    QFETCH(std::vector<int>, before);
    QFETCH(std::vector<int>, added);
    m_model->setSortMode(mode);
    m_model->appendNumbers(before);
    m_log->take();
    m_model->appendNumbers(added);
    QTEST(m_log->take(), "signals");
}

void TestSongModel::modesOrderRows_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<std::vector<int>>("numbers");
    QTest::addColumn<std::vector<int>>("rows");
    const std::vector<int> all{50, 10, 70, 30, 20, 40, 60};
    QTest::newRow("0 keeps the order, repeats too")
        << 0 << std::vector<int>{30, 10, 30, 20} << std::vector<int>{30, 10, 30, 20};
    QTest::newRow("1 by number") << 1 << std::vector<int>{30, 10, 20} << std::vector<int>{10, 20, 30};
    QTest::newRow("2 by title") << 2 << all << std::vector<int>{20, 40, 30, 10, 50, 60, 70};
    // one artist's songs come in title order: Bravo's "Bravo" before its "Delta"
    QTest::newRow("3 by artist") << 3 << all << std::vector<int>{30, 40, 10, 20, 50, 60, 70};
    QTest::newRow("4 by artist") << 4 << all << std::vector<int>{30, 40, 10, 20, 50, 60, 70};
    // Unknown numbers 1 and 2 rank as themselves: artist ranks equal to those of 40 and 10.
    QTest::newRow("3 keeps equal artist ranks in insertion order")
        << 3 << std::vector<int>{10, 1, 40, 2} << std::vector<int>{1, 40, 10, 2};
    QTest::newRow("4 breaks equal artist ranks by title")
        << 4 << std::vector<int>{10, 1, 40, 2} << std::vector<int>{1, 40, 2, 10};
    // Modes outside 0 to 4 sort as by number.
    QTest::newRow("7 as 1") << 7 << std::vector<int>{30, 10, 20} << std::vector<int>{10, 20, 30};
    QTest::newRow("-1 as 1") << -1 << std::vector<int>{30, 10, 20} << std::vector<int>{10, 20, 30};
}

void TestSongModel::modesOrderRows()
{
    QFETCH(int, mode);
    QFETCH(std::vector<int>, numbers);
    m_model->setSortMode(mode);
    m_model->appendNumbers(numbers);
    QTEST(m_model->numbers(), "rows");
    // Added one at a time, the rows come out the same.
    m_model->clear();
    for (int number : numbers)
        m_model->appendNumbers({number});
    QTEST(m_model->numbers(), "rows");
}

void TestSongModel::equalKeysKeepInsertionOrder()
{
    m_model->setSortMode(SongModel::ByNumber);
    m_model->appendNumbers({30, 10, 20});
    // The items are [30, 10, 20] in insertion order, so item(2) is the first 20; the second 20
    // must land after it.
    const SongModelItem *first20 = m_model->item(2);
    m_model->appendNumbers({20});
    QCOMPARE(m_model->numbers(), (std::vector<int>{10, 20, 20, 30}));
    // Row 1 must hold the first 20's item, and row 2 the item added last.
    QCOMPARE(m_model->getItem(1, "opts").value<SongModelItem *>(), first20);
    QCOMPARE(m_model->getItem(2, "opts").value<SongModelItem *>(), m_model->item(m_model->itemCount() - 1));
}

void TestSongModel::fillEqualsOneByOneInsertionOnRandomData_data()
{
    QTest::addColumn<int>("mode");
    for (int mode : {0, 1, 2, 3, 4, 9})
        QTest::addRow("mode %d", mode) << mode;
}

// Batches below and above the size where the model switches from binary-search insertion to
// sort and merge, with many equal texts, repeated numbers and unknown numbers whose own value
// collides with other songs' ranks.
void TestSongModel::fillEqualsOneByOneInsertionOnRandomData()
{
    QFETCH(int, mode);
    // Seeding with the mode makes each data row reproducible.
    std::mt19937 random(20261212u + static_cast<unsigned>(mode));
    const std::vector<SongRow> songs = randomCatalogue(random, 700);
    // The model works on its own database, and the tester checks the model's signals and indexes
    // against Qt's rules throughout.
    SongDatabase database(songs);
    SongModel model(nullptr, database.db());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setSortMode(mode);

    auto randomNumber = [&]() -> int {
        switch (random() % 4) {
        // No catalogue number is below 100, while numbers from 100 up may fall in a gap.
        case 0: return static_cast<int>(random() % 400); // unknown, ranks as itself
        case 1: return 100 + static_cast<int>(random() % 8); // few, so often repeated
        default: return songs[random() % songs.size()].num;
        }
    };
    // Batch sizes run from empty to 1000 and include 16 and 17 side by side, so sorted insertion
    // into existing rows is compared after every batch.
    for (size_t batch : {0u, 1u, 3u, 16u, 17u, 1u, 40u, 200u, 2u, 1000u}) {
        std::vector<int> numbers(batch);
        std::generate(numbers.begin(), numbers.end(), randomNumber);
        model.appendNumbers(numbers);
        QCOMPARE(rowItemIndices(model), insertionOrder(*database.db(), model));
    }
    // A change of mode places every item anew, in the order the items were added.
    const int otherMode = mode == 4 ? 2 : 4;
    model.setSortMode(otherMode);
    QCOMPARE(rowItemIndices(model), insertionOrder(*database.db(), model));
}

void TestSongModel::databaseOrderFillEqualsSortingByRank_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("list");
    for (int mode : {1, 2, 3, 4, 9}) {
        for (const char *list : {"the empty text's result", "every song shuffled", "every third song",
                                 "every third song and an unknown one",
                                 "every third song, one twice", "every song in number order, the last one unknown",
                                 "every song by title", "every song by artist"})
            QTest::addRow("mode %d, %s", mode, list) << mode << QString(list);
    }
}

// A list of distinct songs of the database, the empty text's above all, is placed by the orders
// the database keeps; its rows must come out as sorting them by rank puts them, on a catalogue
// of many equal and Cyrillic texts. A list that is not such a one is sorted.
void TestSongModel::databaseOrderFillEqualsSortingByRank()
{
    QFETCH(int, mode);
    QFETCH(QString, list);
    std::mt19937 random(20261213u);
    const std::vector<SongRow> songs = randomCatalogue(random, 900);
    SongDatabase database(songs);
    std::vector<int> numbers;
    // An empty query over the indexed catalogue yields every song. The result's first element is
    // its count and the numbers follow it.
    if (list == "the empty text's result") {
        QSignalSpy completed(database.db(), &MediaDB::completed);
        database.db()->startIndexing();
        QVERIFY(completed.wait(10000));
        const MediaDB::SearchResult all = database.db()->search(QByteArray(), QIM_SEARCH_ALL);
        numbers.assign(all.get() + 1, all.get() + 1 + all.get()[0]);
        QCOMPARE(numbers.size(), songs.size());
    } else if (list == "every song by title" || list == "every song by artist") {
        // Positions are in number order, as the catalogue's songs are.
        for (int position : list.endsWith("title") ? database.db()->titleOrder() : database.db()->artistOrder())
            numbers.push_back(songs[static_cast<size_t>(position)].num);
    } else if (list == "every song in number order, the last one unknown") {
        // As many rows as songs, in their order, but not every song: sorted, not placed.
        for (const SongRow &song : songs)
            numbers.push_back(song.num);
        std::sort(numbers.begin(), numbers.end());
        // The last of the sorted numbers becomes the unknown 50, so there are as many rows as
        // songs but not every song is among them.
        numbers.back() = 50;
    } else {
        for (size_t i = 0; i < songs.size(); i += list.startsWith("every third song") ? 3 : 1)
            numbers.push_back(songs[i].num);
        // Shuffling with the seeded generator keeps the list reproducible.
        std::shuffle(numbers.begin(), numbers.end(), random);
        if (list.endsWith("an unknown one"))
            numbers.insert(numbers.begin() + 7, 50); // ranks as itself, amid the songs' ranks
        if (list.endsWith("one twice"))
            numbers.push_back(numbers[3]);
    }
    SongModel model(nullptr, database.db());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setSortMode(mode);
    model.appendNumbers(numbers);
    QCOMPARE(rowItemIndices(model), insertionOrder(*database.db(), model));
    // Cycling through the other modes and back places the same items anew each time.
    for (int other : {4, 2, 1, 3, mode}) {
        model.setSortMode(other);
        QCOMPARE(rowItemIndices(model), insertionOrder(*database.db(), model));
    }
}

void TestSongModel::setSortModeRebuildsAndKeepsItems()
{
    m_model->appendNumbers({30, 10, 20});
    // The value set on the first item, song 30, must survive the rebuild.
    m_model->item(0)->setValue(0x202FFu);
    std::vector<const SongModelItem *> before;
    for (size_t i = 0; i < m_model->itemCount(); ++i)
        before.push_back(m_model->item(i));
    m_log->take();

    m_model->setSortMode(SongModel::Unsorted);
    // Setting the mode already in force emits nothing.
    QCOMPARE(m_log->take(), QStringList{});

    m_model->setSortMode(SongModel::ByNumber);
    // A real change resets the rows and inserts all three again. The first item (30) ends last by
    // number and keeps its value.
    QCOMPARE(m_log->take(), (QStringList{"count", "reset", "count", "insert 0 2"}));
    QCOMPARE(m_model->numbers(), (std::vector<int>{10, 20, 30}));
    QCOMPARE(m_model->getItem(2, "opts").value<SongModelItem *>(), before[0]);
    QCOMPARE(before[0]->value(), 0x202FFu);

    m_model->clear();
    m_log->take();
    m_model->setSortMode(SongModel::ByTitle);
    // With no items, a change of mode emits only the reset.
    QCOMPARE(m_log->take(), (QStringList{"count", "reset"}));
}

void TestSongModel::replacingAndClearingSignals()
{
    m_model->setSortMode(SongModel::ByNumber);
    m_log->take();
    m_model->setNumbers({30, 10});
    // setNumbers resets first and then inserts the new list; an empty list stops after the reset.
    // The sort mode outlives all three calls.
    QCOMPARE(m_log->take(), (QStringList{"count", "reset", "count", "insert 0 1"}));
    m_model->setNumbers({20});
    QCOMPARE(m_log->take(), (QStringList{"count", "reset", "count", "insert 0 0"}));
    m_model->setNumbers({});
    QCOMPARE(m_log->take(), (QStringList{"count", "reset"}));
    QCOMPARE(m_model->sortMode(), int(SongModel::ByNumber));
    m_model->appendNumbers({10, 20, 30});
    m_log->take();
    QVERIFY(m_model->removeRows(1, 1));
    QCOMPARE(m_log->take(), (QStringList{"count", "remove 1 1"}));
}

void TestSongModel::removeRowsRefusesBadRanges_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::newRow("row -1") << -1 << 1;
    QTest::newRow("count 0") << 0 << 0;
    QTest::newRow("count -1") << 0 << -1;
    QTest::newRow("past the end") << 2 << 2;
    QTest::newRow("row at count") << 3 << 1;
    // 1 + 0x7fffffff overflows int, so the range check must not rest on adding row and count.
    QTest::newRow("overflowing count") << 1 << 0x7fffffff;
}

void TestSongModel::removeRowsRefusesBadRanges()
{
    QFETCH(int, row);
    QFETCH(int, count);
    m_model->appendNumbers({10, 20, 30});
    m_log->take();
    QVERIFY(!m_model->removeRows(row, count));
    QCOMPARE(m_log->take(), QStringList{});
    QCOMPARE(m_model->numbers(), (std::vector<int>{10, 20, 30}));
}

void TestSongModel::removingAdjacentSortedRowsKeepsTheOthers()
{
    m_model->setSortMode(SongModel::ByTitle);
    m_model->appendNumbers({10, 20, 30, 40, 50, 60, 70});
    // Each item carries its own song number as its key, to see that rows keep their items.
    for (size_t i = 0; i < m_model->itemCount(); ++i) {
        SongModelItem *item = m_model->item(i);
        // Gives each item the key num / 10 - 4, from -3 for song 10 to 3 for song 70. A row paired
        // with the wrong item after removal would then show a key that does not match its number.
        item->setValue(SongModelItem::packOptions(item->num() / 10 - 4, 0, 0));
    }
    QCOMPARE(m_model->numbers(), (std::vector<int>{20, 40, 30, 10, 50, 60, 70}));
    // By title the rows are 20, 40, 30, 10, 50, 60, 70, so removing rows 1 and 2 drops 40 and 30.
    QVERIFY(m_model->removeRows(1, 2));
    QCOMPARE(m_model->numbers(), (std::vector<int>{20, 10, 50, 60, 70}));
    QCOMPARE(m_model->itemCount(), size_t(5));
    for (int row = 0; row < m_model->rowCount(); ++row) {
        auto *item = m_model->getItem(row, "opts").value<SongModelItem *>();
        QCOMPARE(item->num(), m_model->getItem(row, "num").toInt());
        QCOMPARE(item->key(), item->num() / 10 - 4);
    }
    // Later insertions still find their places.
    m_model->appendNumbers({40});
    // Re-added 40 goes between 20 (alpha) and 10 (Delta) by title rank.
    QCOMPARE(m_model->numbers(), (std::vector<int>{20, 40, 10, 50, 60, 70}));
}

void TestSongModel::removeNumberTakesTheFirstRowOnly()
{
    m_model->appendNumbers({10, 20, 10});
    const SongModelItem *second10 = m_model->item(2);
    m_log->take();
    // Only the first row holding 10 goes, and the second 10 moves up to row 1; a number that is
    // not listed emits nothing.
    m_model->removeNumber(10);
    QCOMPARE(m_model->numbers(), (std::vector<int>{20, 10}));
    QCOMPARE(m_model->getItem(1, "opts").value<SongModelItem *>(), second10);
    QCOMPARE(m_log->take(), (QStringList{"count", "remove 0 0"}));
    m_model->removeNumber(99);
    QCOMPARE(m_log->take(), QStringList{});
}

void TestSongModel::itemsDieOnlyAfterTheAnnouncement()
{
    m_model->appendNumbers({10, 20, 30});
    auto watch = [this] {
        for (size_t i = 0; i < m_model->itemCount(); ++i)
            connect(m_model->item(i), &QObject::destroyed, m_log, [this] { m_log->add("gone"); });
    };
    watch();
    m_log->take();
    m_model->removeRows(0, 2);
    // Both removed items are destroyed only after the removal is announced, and clear destroys the
    // last one after the reset.
    QCOMPARE(m_log->take(), (QStringList{"count", "remove 0 1", "gone", "gone"}));
    m_model->clear();
    QCOMPARE(m_log->take(), (QStringList{"count", "reset", "gone"}));
}

void TestSongModel::isAFlatList()
{
    m_model->appendNumbers({10, 20});
    const QModelIndex first = m_model->index(0);
    QVERIFY(first.isValid());
    // A row's index is a parent with no children: counting, removing and indexing under it all
    // fail.
    QCOMPARE(m_model->rowCount(first), 0);
    QVERIFY(!m_model->removeRows(0, 1, first));
    QVERIFY(!m_model->index(0, 0, first).isValid());
    QCOMPARE(m_model->rowCount(), 2);
}

void TestSongModel::roleValues()
{
    m_model->appendNumbers({30});
    const QHash<int, QByteArray> names = m_model->roleNames();
    const QList<QByteArray> expected{"num",   "type",  "title",  "artist", "date",     "voice",
                                     "key",   "tempo", "bvocal", "genre",  "duration", "opts"};
    QCOMPARE(names.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(names.value(Qt::UserRole + 1 + i), expected[i]);
    const QModelIndex row = m_model->index(0);
    QCOMPARE(row.data(AbstractSongModel::NumRole), QVariant(30));
    QCOMPARE(row.data(AbstractSongModel::TypeRole), QVariant(2));
    QCOMPARE(row.data(AbstractSongModel::TitleRole), QVariant(QString("Charlie")));
    QCOMPARE(row.data(AbstractSongModel::ArtistRole), QVariant(QString("alpha band")));
    QCOMPARE(row.data(AbstractSongModel::DateRole), QVariant(202001));
    QCOMPARE(row.data(AbstractSongModel::VoiceRole), QVariant(1));
    QCOMPARE(row.data(AbstractSongModel::KeyRole), QVariant(12));
    QCOMPARE(row.data(AbstractSongModel::TempoRole), QVariant(120));
    QCOMPARE(row.data(AbstractSongModel::BvocalRole), QVariant(0));
    QCOMPARE(row.data(AbstractSongModel::GenreRole), QVariant(1));
    QCOMPARE(row.data(AbstractSongModel::DurationRole), QVariant(220));
    QCOMPARE(row.data(AbstractSongModel::OptsRole).value<SongModelItem *>(),
             m_model->item(0));
    QVERIFY(!row.data(Qt::DisplayRole).isValid());
    QVERIFY(!row.data(Qt::UserRole + 13).isValid());
    QCOMPARE(m_model->getItem(0, "duration"), QVariant(220));
}

void TestSongModel::titleWithMovie()
{
    m_model->appendNumbers({50, 60});
    QCOMPARE(m_model->getItem(0, "title"), QVariant(QString("Echo (OST Film)")));
    // A "%1" in the texts is text, not a place for the other one.
    QCOMPARE(m_model->getItem(1, "title"), QVariant(QString("Foxtrot 100%1 (OST Film %1)")));
    // While the probe translator is installed, the expected title carries its AbstractSongModel
    // prefix, so the title is built through translation each time it is read.
    qimtest::ContextTranslator translator;
    QCOMPARE(m_model->getItem(0, "title"),
             QVariant(QString("[AbstractSongModel] Echo (OST Film)")));
}

void TestSongModel::outOfRangeRowsAndUnknownRolesAreInvalid()
{
    m_model->appendNumbers({10, 20});
    QVERIFY(!m_model->getItem(-1, "num").isValid());
    QVERIFY(!m_model->getItem(2, "num").isValid());
    QVERIFY(!m_model->getItem(0, "nosuchrole").isValid());
    QVERIFY(!m_model->getItem(0, "").isValid());
    QVERIFY(!m_model->data(m_model->index(2), AbstractSongModel::NumRole).isValid());
    QVERIFY(!m_model->data(QModelIndex(), AbstractSongModel::NumRole).isValid());
    SongModel other(nullptr, m_songs->db());
    other.appendNumbers({10, 20, 30});
    // An index from another model gives no data, even for a row this model lacks.
    QVERIFY(!m_model->data(other.index(2), AbstractSongModel::NumRole).isValid());
}

void TestSongModel::capitalizedArtists()
{
    m_model->setCapitalizedArtists(true);
    // Changing the flag with no rows emits nothing. With rows, a change announces every row at
    // once, and setting the same value again emits nothing.
    QCOMPARE(m_log->take(), QStringList{});
    m_model->setCapitalizedArtists(false);
    m_model->appendNumbers({30, 70});
    m_log->take();
    m_model->setCapitalizedArtists(true);
    QCOMPARE(m_log->take(), QStringList{"data 0 1"});
    QVERIFY(m_model->capitalizedArtists());
    QCOMPARE(m_model->getItem(0, "artist"), QVariant(QString("ALPHA BAND")));
    // Cyrillic text is upper-cased as well.
    QCOMPARE(m_model->getItem(1, "artist"), QVariant(QString::fromUtf8("ЁЛОЧКА")));
    m_model->setCapitalizedArtists(true);
    QCOMPARE(m_log->take(), QStringList{});
    // The flag is also a writable property, settable by name.
    QVERIFY(m_model->setProperty("capitalizedArtists", false));
    QCOMPARE(m_model->getItem(0, "artist"), QVariant(QString("alpha band")));
}

void TestSongModel::unknownNumbersShowThePlaceholder()
{
    m_model->appendNumbers({12345});
    QCOMPARE(m_model->getItem(0, "num"), QVariant(12345));
    QCOMPARE(m_model->getItem(0, "title"), QVariant(QString("Unknown Title")));
    QCOMPARE(m_model->getItem(0, "artist"), QVariant(QString("Unknown Artist")));
    QCOMPARE(m_model->getItem(0, "duration"), QVariant(0));
}

void TestSongModel::clearsWhenTheDatabaseReleasesItsSongs()
{
    m_model->setSortMode(SongModel::ByArtist);
    m_model->appendNumbers({10, 20, 12345});
    m_log->take();
    m_songs->db()->close();
    // Closing drops every row and item but keeps the sort mode.
    QCOMPARE(m_log->take(), (QStringList{"count", "reset"}));
    QCOMPARE(m_model->rowCount(), 0);
    QCOMPARE(m_model->itemCount(), size_t(0));
    QCOMPARE(m_model->sortMode(), int(SongModel::ByArtist));

    QVERIFY(m_songs->db()->open(m_songs->path("content.db"), m_songs->path("search.index"),
                                m_songs->path("alternate.txt")));
    m_model->appendNumbers({20, 10});
    m_log->take();
    // Opening again while rows are shown resets the list too, and rows added afterwards read the
    // reopened database.
    QVERIFY(m_songs->db()->open(m_songs->path("content.db"), m_songs->path("search.index"),
                                m_songs->path("alternate.txt")));
    QCOMPARE(m_log->take(), (QStringList{"count", "reset"}));
    m_model->appendNumbers({20, 10});
    QCOMPARE(m_model->getItem(0, "title"), QVariant(QString("Delta")));
}

// Placeholder records live in the MediaDB object, also while no database is open.
void TestSongModel::clearsWhenTheDatabaseObjectGoes()
{
    auto db = std::make_unique<MediaDB>();
    SongModel model(nullptr, db.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.appendNumbers({5, 6});
    QCOMPARE(model.getItem(0, "title"), QVariant(QString("Unknown Title")));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Destroying the MediaDB object resets the model, so no row is left reading records that are
    // gone.
    db.reset();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 0);
}

void TestSongModel::searchResultFillsInRankOrder()
{
    MediaDB *db = m_songs->db();
    QSignalSpy completed(db, &MediaDB::completed);
    db->startIndexing();
    QVERIFY(completed.wait(10000));
    MediaDB::SearchResult result = db->search(QByteArray(""), QIM_SEARCH_ALL);
    QVERIFY(result);
    // The result's first element is its count, and the numbers follow in the order the search
    // returns.
    std::vector<int> expected(result.get() + 1, result.get() + 1 + result.get()[0]);
    QCOMPARE(expected.size(), size_t(7));
    m_model->appendNumbers({99});
    m_log->take();
    m_model->setSearchResult(std::move(result));
    QCOMPARE(m_model->numbers(), expected);
    // The earlier row 99 goes with the reset, and the seven results are inserted as rows 0 to 6; a
    // null result only clears.
    QCOMPARE(m_log->take(), (QStringList{"count", "reset", "count", "insert 0 6"}));
    m_model->setSearchResult(nullptr);
    QCOMPARE(m_log->take(), (QStringList{"count", "reset"}));
}

// The QML takes a parentless object that reaches it through a QVariant for its own; without C++
// ownership its garbage collector would delete the model's item.
void TestSongModel::itemsSurviveTheQmlGarbageCollector()
{
    m_model->appendNumbers({10});
    QPointer<SongModelItem> item = m_model->item(0);
    QCOMPARE(QQmlEngine::objectOwnership(item), QQmlEngine::CppOwnership);
    {
        QQmlEngine engine;
        engine.rootContext()->setContextProperty("songs", m_model);
        QQmlExpression expression(engine.rootContext(), nullptr,
                                  "songs.getItem(0, 'opts').num + songs.getItem(0, 'opts').key");
        // Song 10's item has value 0, so its key adds nothing and the sum is 10.
        QCOMPARE(expression.evaluate(), QVariant(10));
        engine.collectGarbage();
        // Deferred deletions are flushed, so any item the collector had scheduled would be gone
        // before the QPointer check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QVERIFY(item);
    QCOMPARE(m_model->getItem(0, "opts").value<SongModelItem *>(), item.data());
}

void TestSongModel::itemsAreMadeWhenAskedForAndKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("askedThrough");
    for (int mode : {0, 1, 2, 4}) {
        for (const char *way : {"opts role", "getItem", "item"})
            QTest::addRow("mode %d, %s", mode, way) << mode << QString(way);
    }
}

// A list of every song costs no item per row: a row's item is made the first time it is asked
// for, and that row gives the same object until it goes, whatever the order of the rows.
void TestSongModel::itemsAreMadeWhenAskedForAndKept()
{
    QFETCH(int, mode);
    QFETCH(QString, askedThrough);
    const std::vector<int> added{50, 10, 70, 30, 20, 40, 60};
    // kept mirrors the items in insertion order, so item(i) for 40 can still be found after
    // removals.
    std::vector<int> kept = added; // in the order added
    auto remove = [&](int num) {
        m_model->removeNumber(num);
        kept.erase(std::find(kept.begin(), kept.end(), num));
    };
    auto itemOf40 = [&]() -> SongModelItem * {
        if (askedThrough == "item")
            return m_model->item(static_cast<size_t>(std::find(kept.begin(), kept.end(), 40) - kept.begin()));
        const std::vector<int> rows = m_model->numbers();
        const int row = static_cast<int>(std::find(rows.begin(), rows.end(), 40) - rows.begin());
        if (askedThrough == "getItem")
            return m_model->getItem(row, "opts").value<SongModelItem *>();
        return m_model->index(row).data(AbstractSongModel::OptsRole).value<SongModelItem *>();
    };
    m_model->setSortMode(mode);
    m_model->appendNumbers(added);
    // Everything else a view reads leaves the items unmade.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // Every role before OptsRole is read for each row, and none of these reads may make an
        // item.
        for (int role = AbstractSongModel::NumRole; role < AbstractSongModel::OptsRole; ++role)
            QVERIFY(m_model->index(row).data(role).isValid());
    }
    remove(10);
    QCOMPARE(m_model->madeItemCount(), size_t(0));

    QPointer<SongModelItem> first = itemOf40();
    QVERIFY(first);
    QCOMPARE(first->num(), 40);
    QCOMPARE(QQmlEngine::objectOwnership(first), QQmlEngine::CppOwnership);
    QCOMPARE(m_model->madeItemCount(), size_t(1));
    // item() past the last index gives null.
    QVERIFY(!m_model->item(m_model->itemCount()));
    first->setValue(0x202FFu);
    // In every mode and back again, the row of 40 yields the same object, carrying the value set
    // on it.
    for (int other : {0, 1, 2, 3, 4, mode}) {
        m_model->setSortMode(other);
        QCOMPARE(itemOf40(), first.data());
    }
    remove(50);
    QCOMPARE(itemOf40(), first.data());
    QCOMPARE(first->value(), 0x202FFu);
    QCOMPARE(m_model->madeItemCount(), size_t(1));

    // A new list is new rows, with new items.
    m_model->setNumbers(added);
    kept = added;
    // setNumbers destroys the old items, so the QPointer is null, and the new row of 40 starts
    // from value 0.
    QVERIFY(!first);
    QCOMPARE(m_model->madeItemCount(), size_t(0));
    QCOMPARE(itemOf40()->value(), 0u);
}

void TestSongModel::clearingEndsOnlyTheItemsMade_data()
{
    QTest::addColumn<std::vector<int>>("askedRows");
    QTest::newRow("none") << std::vector<int>{};
    QTest::newRow("the rows shown") << std::vector<int>{0, 1, 2, 3};
    QTest::newRow("first and last") << std::vector<int>{0, 2999};
}

// Each search clears the list of the one before, which may hold every song.
void TestSongModel::clearingEndsOnlyTheItemsMade()
{
    QFETCH(std::vector<int>, askedRows);
    std::vector<int> numbers;
    for (int i = 0; i < 3000; ++i)
        numbers.push_back(10 * (1 + i % 7));
    m_model->setSortMode(SongModel::ByTitle);
    m_model->appendNumbers(numbers);
    for (int row : askedRows) {
        auto *item = m_model->getItem(row, "opts").value<SongModelItem *>();
        connect(item, &QObject::destroyed, m_log, [this] { m_log->add("gone"); });
    }
    QCOMPARE(m_model->madeItemCount(), askedRows.size());
    m_log->take();
    m_model->clear();
    QStringList expected{"count", "reset"};
    for (size_t i = 0; i < askedRows.size(); ++i)
        expected << "gone";
    // Clearing destroys exactly the items that were made, each after the reset is announced.
    QCOMPARE(m_log->take(), expected);
    QCOMPARE(m_model->rowCount(), 0);
    QCOMPARE(m_model->itemCount(), size_t(0));
    // Filled again, the list makes new items.
    m_model->appendNumbers(numbers);
    QCOMPARE(m_model->madeItemCount(), size_t(0));
    // The last row's new item starts from value 0.
    QCOMPARE(m_model->getItem(2999, "opts").value<SongModelItem *>()->value(), 0u);
}

QIM_MODELS_TEST_MAIN(TestSongModel)
#include "test_songmodel.moc"
