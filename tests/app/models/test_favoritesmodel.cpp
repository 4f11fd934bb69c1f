/*
 * Tests FavoritesModel, a song list that takes song numbers with a packed options value and keeps
 * its rows in a sort mode chosen by a flags integer. init builds a three-song database fixture and
 * cleanup tears it down. The logged model signals are drained with take() before each check that
 * compares them. The last test drives the model through a QML expression, as the favourites page
 * does.
 */
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QTest>

#include "favoritesmodel.h"
#include "songdb_fixture.h"

using qimtest::ModelSignalLog;
using qimtest::song;
using qimtest::SongDatabase;

class TestFavoritesModel : public qimtest::ModelTest<FavoritesModel> {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void appendSkipsSongsTheDatabaseLacks();
    void appendSignals();
    void appendUnpacksTheOptionsIntoTheNewItem();
    void aNumberListedTwiceGetsTwoRows();
    void sortComparesWholeFlags_data();
    void sortComparesWholeFlags();
    void clearKeepsTheSortMode();
    void theQmlReachesTheSlots();

};

// By number 10, 20, 30; by title 30 (Alpha), 10 (Bravo), 20 (Charlie); by artist 20 (Xray),
// 30 (Yankee), 10 (Zulu).
void TestFavoritesModel::init()
{
    start(std::vector<qimtest::SongRow>{
        song(10, "Bravo", "Zulu", 100),
        song(20, "Charlie", "Xray", 100),
        song(30, "Alpha", "Yankee", 100),
    });
}

void TestFavoritesModel::cleanup()
{
    finish();
}

void TestFavoritesModel::appendSkipsSongsTheDatabaseLacks()
{
    // 12345 is not in the fixture, so append adds no row and emits nothing; once the database is
    // closed, even a listed song such as 10 is skipped.
    m_model->append(12345, 0x202FFu);
    QCOMPARE(m_log->take(), QStringList{});
    QCOMPARE(m_model->rowCount(), 0);
    m_songs->db()->close();
    m_model->append(10, 0);
    QCOMPARE(m_model->rowCount(), 0);
}

void TestFavoritesModel::appendSignals()
{
    m_model->append(10, 0);
    QCOMPARE(m_log->take(), (QStringList{"count", "insert 0 0"}));
    m_model->append(20, 0);
    // Besides the new row 1, the row already there is announced as changed.
    QCOMPARE(m_log->take(), (QStringList{"count", "insert 1 1", "data 0 0"}));
}

void TestFavoritesModel::appendUnpacksTheOptionsIntoTheNewItem()
{
    // Flags 2 select mode 1, by number, so the rows come out 10, 20, 30 whatever order they were
    // appended in.
    m_model->sort(2);
    m_model->append(30, 0x1FA03u);
    m_model->append(10, 0);
    // The spy watches the last item made, which belongs to 10; the later append of 20 must leave
    // it untouched.
    QSignalSpy changed(m_model->item(m_model->itemCount() - 1), &SongModelItem::valueChanged);
    QVERIFY(changed.isValid());
    m_model->append(20, 0x202FFu); // a new item, so this spy is on 10's item
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_model->numbers(), (std::vector<int>{10, 20, 30}));
    const auto options = [this](int row) {
        return m_model->getItem(row, "opts").value<SongModelItem *>();
    };
    // Row 0 is song 10, appended with 0. Key 2, tempo -1 and melody 2 are what unpacking 0x202FFu
    // must give for song 20, while song 30 keeps its raw value.
    QCOMPARE(options(0)->value(), 0u);
    QCOMPARE(options(1)->key(), 2);
    QCOMPARE(options(1)->tempo(), -1);
    QCOMPARE(options(1)->melody(), 2);
    QCOMPARE(options(2)->value(), 0x1FA03u);
}

void TestFavoritesModel::aNumberListedTwiceGetsTwoRows()
{
    m_model->append(10, 0);
    m_model->append(10, 0x202FFu);
    QCOMPARE(m_model->numbers(), (std::vector<int>{10, 10}));
    QCOMPARE(m_model->item(0)->value(), 0u);
    QCOMPARE(m_model->item(1)->value(), 0x202FFu);
}

void TestFavoritesModel::sortComparesWholeFlags_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("mode");
    QTest::addColumn<std::vector<int>>("rows");
    // Only flags equal to 2 or 8 pick number or title order. The value 4 and every other value,
    // such as 6, 12, 0 and 10, give mode 3, by artist, so the flags are compared whole and not bit
    // by bit.
    const std::vector<int> byArtist{20, 30, 10};
    QTest::newRow("2 number") << 2 << 1 << std::vector<int>{10, 20, 30};
    QTest::newRow("8 title") << 8 << 2 << std::vector<int>{30, 10, 20};
    QTest::newRow("4 artist") << 4 << 3 << byArtist;
    QTest::newRow("6 artist") << 6 << 3 << byArtist;
    QTest::newRow("12 artist") << 12 << 3 << byArtist;
    QTest::newRow("0 artist") << 0 << 3 << byArtist;
    QTest::newRow("10 artist") << 10 << 3 << byArtist;
}

void TestFavoritesModel::sortComparesWholeFlags()
{
    QFETCH(int, flags);
    for (int num : {20, 10, 30})
        m_model->append(num, 0);
    m_model->sort(flags);
    QTEST(m_model->sortMode(), "mode");
    QTEST(m_model->numbers(), "rows");
    // Sorting again with the same flags must emit nothing, because the mode is already set.
    m_log->take();
    m_model->sort(flags);
    QCOMPARE(m_log->take(), QStringList{});
}

void TestFavoritesModel::clearKeepsTheSortMode()
{
    m_model->sort(8);
    m_model->append(10, 0);
    m_log->take();
    // The call goes by name, so clear must be reachable through the meta-object. Flags 8 gave mode
    // 2, and that mode outlives the clear.
    QVERIFY(QMetaObject::invokeMethod(m_model, "clear"));
    QCOMPARE(m_log->take(), (QStringList{"count", "reset"}));
    QCOMPARE(m_model->sortMode(), 2);
    QCOMPARE(m_model->itemCount(), size_t(0));
}

// The favourites page calls these by name with its stored values.
void TestFavoritesModel::theQmlReachesTheSlots()
{
    QQmlEngine engine;
    engine.rootContext()->setContextProperty("favoritesModel", m_model);
    // 131839 is 0x202FFu written in decimal. sort(8) puts 30 (Alpha) before 20 (Charlie) by title,
    // and the expression evaluates to the final count.
    QQmlExpression expression(engine.rootContext(), nullptr,
                              "favoritesModel.sort(8);"
                              "favoritesModel.append(20, 131839);"
                              "favoritesModel.append(30, 0);"
                              "favoritesModel.count");
    QCOMPARE(expression.evaluate(), QVariant(2));
    QVERIFY(!expression.hasError());
    QCOMPARE(m_model->sortMode(), 2);
    QCOMPARE(m_model->numbers(), (std::vector<int>{30, 20}));
    QCOMPARE(m_model->getItem(1, "opts").value<SongModelItem *>()->value(), 0x202FFu);
}

QIM_MODELS_TEST_MAIN(TestFavoritesModel)
#include "test_favoritesmodel.moc"
