/*
 * Tests ReserveListModel, a list of reserved songs whose entries carry a song number with key,
 * tempo, melody and line-count settings, and which keeps a total of the songs' durations. init
 * loads four songs, one lasting INT_MAX, and logs each totalDurationChanged as "total N" beside
 * the row signals. Each check therefore sees the order of the row changes and the total updates.
 * The tests cover appending, replacing, removing and clearing entries, unknown numbers, capping of
 * the total, when old items are destroyed, and the database closing under the model.
 */
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <climits>

#include "reservelistmodel.h"
#include "songdb_fixture.h"

using qimtest::ModelSignalLog;
using qimtest::song;
using qimtest::SongDatabase;

namespace {

// Fills the aggregate in field order num, key, tempo, melody, lines; any setting left out is 0.
ReserveSongParameters entry(int num, int key = 0, int tempo = 0, int melody = 0, int lines = 0)
{
    return ReserveSongParameters{num, key, tempo, melody, lines};
}

} // namespace

class TestReserveListModel : public qimtest::ModelTest<ReserveListModel> {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void appendingSumsDurations();
    void updateReplacesADifferingRow_data();
    void updateReplacesADifferingRow();
    void updateWithAnEqualEntryDoesNothing();
    void updateOutsideTheListIsIgnored_data();
    void updateOutsideTheListIsIgnored();
    void removingRowsSubtractsTheirDurations();
    void removeRowsRefusesBadRanges_data();
    void removeRowsRefusesBadRanges();
    void clearingAnnouncesZero();
    void unknownSongsShowThePlaceholder();
    void valuesAreTakenUnchanged();
    void hugeDurationsDoNotOverflow();
    void itemsDieOnlyAfterTheAnnouncement();
    void isAFlatListOfCppOwnedItems();
    void clearsWhenTheDatabaseReleasesItsSongs();

private:
    QStringList take() { return m_log->take(); }
};

void TestReserveListModel::init()
{
    start(std::vector<qimtest::SongRow>{
        song(10, "Ten", "A", 180),
        song(20, "Twenty", "B", 200),
        song(30, "Thirty", "C", 45),
        song(40, "Forty", "D", INT_MAX),
    });
    // Connected after start, so only the test's own actions are logged; the log object is the
    // receiver, so the connection ends with it.
    connect(m_model, &ReserveListModel::totalDurationChanged, m_log,
            [this](int total) { m_log->add(QStringLiteral("total %1").arg(total)); });
}

void TestReserveListModel::cleanup()
{
    finish();
}

void TestReserveListModel::appendingSumsDurations()
{
    m_model->appendEntry(entry(10));
    m_model->appendEntry(entry(20, 1, 2, 3, 1));
    // Each append logs the count, the insert and then the new total: 180 for song 10, then 180 +
    // 200 = 380.
    QCOMPARE(take(), (QStringList{"count", "insert 0 0", "total 180", "count", "insert 1 1",
                                  "total 380"}));
    QCOMPARE(m_model->totalDuration(), 380);
    QCOMPARE(m_model->numbers(), (std::vector<int>{10, 20}));
    auto *second = m_model->getItem(1, "opts").value<SongModelItem *>();
    QVERIFY(second);
    // Key, tempo and melody are packed into the item's value, while the line count is kept apart
    // from it.
    QCOMPARE(second->value(), SongModelItem::packOptions(1, 2, 3));
    QCOMPARE(second->lineCountCode(), 1);
    QCOMPARE(m_model->getItem(1, "duration"), QVariant(200));
}

void TestReserveListModel::updateReplacesADifferingRow_data()
{
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("total");
    // With 10 and 20 listed (180 + 200 = 380), changing only a setting of row 0 leaves 380, and
    // replacing 10 by 30 gives 380 - 180 + 45 = 245.
    QTest::newRow("only the key") << 10 << 3 << 0 << 380;
    QTest::newRow("only the lines") << 10 << 0 << 2 << 380;
    QTest::newRow("another song") << 30 << 0 << 0 << 245;
}

void TestReserveListModel::updateReplacesADifferingRow()
{
    QFETCH(int, num);
    QFETCH(int, key);
    QFETCH(int, lines);
    QFETCH(int, total);
    m_model->appendEntry(entry(10));
    m_model->appendEntry(entry(20));
    const SongModelItem *old = m_model->getItem(0, "opts").value<SongModelItem *>();
    take();
    m_model->updateEntry(0, entry(num, key, 0, 0, lines));
    // Announced even when the total stays as it was.
    QCOMPARE(take(), (QStringList{"data 0 0", QStringLiteral("total %1").arg(total)}));
    auto *now = m_model->getItem(0, "opts").value<SongModelItem *>();
    // A differing entry gets a new item; the old one is not edited in place.
    QVERIFY(now != old);
    QCOMPARE(now->num(), num);
    QCOMPARE(now->key(), key);
    QCOMPARE(now->lineCountCode(), lines);
    QCOMPARE(m_model->totalDuration(), total);
}

void TestReserveListModel::updateWithAnEqualEntryDoesNothing()
{
    m_model->appendEntry(entry(10, 1, -2, 3, 2));
    const SongModelItem *old = m_model->getItem(0, "opts").value<SongModelItem *>();
    take();
    // An identical entry emits nothing and keeps the same item object.
    m_model->updateEntry(0, entry(10, 1, -2, 3, 2));
    QCOMPARE(take(), QStringList{});
    QCOMPARE(m_model->getItem(0, "opts").value<SongModelItem *>(), old);
}

void TestReserveListModel::updateOutsideTheListIsIgnored_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("-1") << -1;
    // With one entry the count is 1, so row 1 is just past the end, as -1 and INT_MAX are.
    QTest::newRow("count") << 1;
    QTest::newRow("far") << INT_MAX;
}

void TestReserveListModel::updateOutsideTheListIsIgnored()
{
    QFETCH(int, row);
    m_model->appendEntry(entry(10));
    take();
    m_model->updateEntry(row, entry(20));
    QCOMPARE(take(), QStringList{});
    QCOMPARE(m_model->numbers(), std::vector<int>{10});
}

void TestReserveListModel::removingRowsSubtractsTheirDurations()
{
    for (int num : {10, 20, 30})
        m_model->appendEntry(entry(num));
    take();
    QVERIFY(m_model->removeRows(1, 2));
    // With 10, 20 and 30 listed the total is 425; removing rows 1 and 2 takes off 200 and 45,
    // leaving 180.
    QCOMPARE(take(), (QStringList{"count", "remove 1 2", "total 180"}));
    QCOMPARE(m_model->numbers(), std::vector<int>{10});
    QCOMPARE(m_model->totalDuration(), 180);
}

void TestReserveListModel::removeRowsRefusesBadRanges_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("childParent");
    QTest::newRow("row -1") << -1 << 1 << false;
    QTest::newRow("count 0") << 0 << 0 << false;
    QTest::newRow("past the end") << 1 << 2 << false;
    // Adding INT_MAX to row 1 would overflow int, so this request must be refused like any other
    // range outside the list.
    QTest::newRow("overflowing count") << 1 << INT_MAX << false;
    // A valid parent asks for rows under an item, and this flat list has none.
    QTest::newRow("under a row") << 0 << 1 << true;
}

void TestReserveListModel::removeRowsRefusesBadRanges()
{
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(bool, childParent);
    m_model->appendEntry(entry(10));
    m_model->appendEntry(entry(20));
    take();
    const QModelIndex parent = childParent ? m_model->index(0) : QModelIndex();
    QVERIFY(!m_model->removeRows(row, count, parent));
    QCOMPARE(take(), QStringList{});
    QCOMPARE(m_model->totalDuration(), 380);
}

void TestReserveListModel::clearingAnnouncesZero()
{
    m_model->clear();
    // Clearing a list that is already empty still announces the reset and a total of 0.
    QCOMPARE(take(), (QStringList{"count", "reset", "total 0"}));
    m_model->appendEntry(entry(10));
    take();
    m_model->clear();
    QCOMPARE(take(), (QStringList{"count", "reset", "total 0"}));
    QCOMPARE(m_model->totalDuration(), 0);
    QCOMPARE(m_model->rowCount(), 0);
}

void TestReserveListModel::unknownSongsShowThePlaceholder()
{
    m_model->appendEntry(entry(99999));
    // An unknown number still gets a row, with a duration of 0 and the placeholder title.
    QCOMPARE(take(), (QStringList{"count", "insert 0 0", "total 0"}));
    QCOMPARE(m_model->getItem(0, "title"), QVariant(QString("Unknown Title")));
    QCOMPARE(m_model->getItem(0, "num"), QVariant(99999));
}

void TestReserveListModel::valuesAreTakenUnchanged()
{
    // Settings such as key 9 and line code 7 come back exactly as given, and repeating them counts
    // as an equal entry.
    m_model->appendEntry(entry(10, 9, -8, 5, 7));
    auto *item = m_model->getItem(0, "opts").value<SongModelItem *>();
    QCOMPARE(item->key(), 9);
    QCOMPARE(item->tempo(), -8);
    QCOMPARE(item->melody(), 5);
    QCOMPARE(item->lineCountCode(), 7);
    take();
    m_model->updateEntry(0, entry(10, 9, -8, 5, 7));
    QCOMPARE(take(), QStringList{});
}

// A damaged database may hold any duration; the sum must stay defined.
void TestReserveListModel::hugeDurationsDoNotOverflow()
{
    m_model->appendEntry(entry(40));
    m_model->appendEntry(entry(40));
    m_model->appendEntry(entry(10));
    // Song 40 lasts INT_MAX, so two of them plus 180 give INT_MAX. After one is removed, INT_MAX +
    // 180 still caps at INT_MAX. After the second goes, only 180 is left. These values are what
    // summing the remaining rows anew and capping at INT_MAX gives.
    QCOMPARE(m_model->totalDuration(), INT_MAX);
    QVERIFY(m_model->removeRows(0, 1));
    QCOMPARE(m_model->totalDuration(), INT_MAX);
    QVERIFY(m_model->removeRows(0, 1));
    QCOMPARE(m_model->totalDuration(), 180);
}

void TestReserveListModel::itemsDieOnlyAfterTheAnnouncement()
{
    for (int num : {10, 20, 30})
        m_model->appendEntry(entry(num));
    auto watchRow = [this](int row) {
        auto *item = m_model->getItem(row, "opts").value<SongModelItem *>();
        connect(item, &QObject::destroyed, m_log, [this] { m_log->add("gone"); });
    };
    watchRow(0);
    take();
    m_model->updateEntry(0, entry(20));
    // Replacing 10 by 20 makes the total 200 + 200 + 45 = 445. The old item's destruction is
    // logged only after the data change and the total.
    QCOMPARE(take(), (QStringList{"data 0 0", "total 445", "gone"}));
    watchRow(1);
    watchRow(2);
    QVERIFY(m_model->removeRows(1, 2));
    // Removing rows 1 and 2 leaves only the 20 in row 0, so the total is 200; both removed items
    // die after the announcements.
    QCOMPARE(take(), (QStringList{"count", "remove 1 2", "total 200", "gone", "gone"}));
    watchRow(0);
    m_model->clear();
    QCOMPARE(take(), (QStringList{"count", "reset", "total 0", "gone"}));
}

void TestReserveListModel::isAFlatListOfCppOwnedItems()
{
    m_model->appendEntry(entry(10));
    m_model->appendEntry(entry(20));
    m_model->updateEntry(1, entry(30));
    // A row's index used as parent has no children.
    QCOMPARE(m_model->rowCount(m_model->index(0)), 0);
    QCOMPARE(m_model->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        auto *item = m_model->getItem(row, "opts").value<SongModelItem *>();
        // Every item, including the one made by updateEntry, is C++ owned, so a QML engine does
        // not take it over.
        QCOMPARE(QQmlEngine::objectOwnership(item), QQmlEngine::CppOwnership);
    }
}

void TestReserveListModel::clearsWhenTheDatabaseReleasesItsSongs()
{
    m_model->appendEntry(entry(10));
    take();
    m_songs->db()->close();
    // Closing the database empties the list and announces a total of 0.
    QCOMPARE(take(), (QStringList{"count", "reset", "total 0"}));
    QCOMPARE(m_model->rowCount(), 0);
}

QIM_MODELS_TEST_MAIN(TestReserveListModel)
#include "test_reservelistmodel.moc"
