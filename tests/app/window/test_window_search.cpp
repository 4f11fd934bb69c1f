// The search list's current row in the assembled window: the options it plays with, whichever
// way it became current, and the whole selected row in sight as the arrows step through a result.
// The stand-in machine's log is the witness of what was played.
#include <QtTest>

#include "windowrig.h"

using qimwindowtest::WindowRig;

namespace {

// A song the machine plays, so that a song the operator plays is queued first in line.
void playSomething(msim::Machine &machine, const catalogue_gen::Catalogue &catalogue)
{
    msim::Player player;
    player.mode = msim::PlayerMode::Running;
    player.song.num = std::uint32_t(catalogue.songs.at(0).num);
    player.duration = 200;
    player.position = 10;
    machine.setPlayer(player, false);
}

// Where an item lies in the list's own coordinates, top and bottom.
QPair<qreal, qreal> spanIn(QQuickItem *item, QQuickItem *list)
{
    const qreal top = item->mapToItem(list, QPointF(0, 0)).y();
    return {top, top + item->height()};
}

} // namespace

class TestWindowSearch : public QObject
{
    Q_OBJECT

private slots:
    // With "Melody volume: Normal" in the settings, a search row plays at that level however it
    // became current: the first row the list shows at start, the arrows, a press, and the row a
    // new result keeps current. The operator plays it with Return, changing nothing else.
    void currentRowPlaysAtTheSettingsMelody_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("row");
        QTest::newRow("first row at start") << "start" << 0;
        QTest::newRow("down") << "down" << 1;
        QTest::newRow("up") << "up" << 1;
        QTest::newRow("press") << "press" << 3;
        QTest::newRow("kept across a new result") << "result" << 2;
    }
    void currentRowPlaysAtTheSettingsMelody()
    {
        QFETCH(QString, how);
        QFETCH(int, row);
        WindowRig rig;
        rig.ini[QStringLiteral("kar/volume")] = 2;
        rig.machineSetup = [&rig](msim::Machine &m) { playSomething(m, rig.catalogue()); };
        QVERIFY2(rig.start(), qPrintable(rig.failure()));
        QQuickItem *search = rig.item({QStringLiteral("search")});
        QQuickItem *songs = WindowRig::below(search, {QStringLiteral("songList")});
        QQuickItem *field = WindowRig::below(search, {QStringLiteral("searchField")});
        QTRY_VERIFY(songs->property("count").toInt() > 4);
        QTRY_COMPARE(songs->property("currentIndex").toInt(), 0);
        QTRY_COMPARE(rig.karctrl().playerState(), KarCtrl::Playing);

        if (how == QLatin1String("press")) {
            rig.clickRow(WindowRig::row(songs, row));
        }
        rig.click(field, 300);
        if (how == QLatin1String("down")) {
            rig.key(Qt::Key_Down);
        } else if (how == QLatin1String("up")) {
            rig.key(Qt::Key_Down);
            rig.key(Qt::Key_Down);
            rig.key(Qt::Key_Up);
        } else if (how == QLatin1String("result")) {
            rig.key(Qt::Key_Down);
            rig.key(Qt::Key_Down);
            QSignalSpy results(&rig.karctrl(), &KarCtrl::searchResultChanged);
            rig.type(QStringLiteral("the"));
            QVERIFY(results.wait(5000));
            QVERIFY(songs->property("count").toInt() > row);
        }
        QCOMPARE(songs->property("currentIndex").toInt(), row);
        QQuickItem *current = WindowRig::currentRow(songs);
        QVERIFY(current);
        const int num = current->property("songNumber").toInt();

        rig.key(Qt::Key_Return);
        QVERIFY2(rig.waitForLines("reserve-priority", 1), qPrintable(rig.log()));
        const std::string expected = "reserve-priority " + std::to_string(num) + " 0 0 2 ";
        QVERIFY2(rig.machine().countLines(expected) == 1, qPrintable(rig.log()));
        QCOMPARE(rig.settledCount("reserve-priority"), 1);
    }

    // In the first-start window, each step of the arrows down a result and back up leaves the
    // whole selected row (its song line, play button and option bar) inside the list.
    void selectedRowStaysInSight()
    {
        WindowRig rig;
        rig.size = QSize(1000, 560);
        QVERIFY2(rig.start(), qPrintable(rig.failure()));
        QQuickItem *search = rig.item({QStringLiteral("search")});
        QQuickItem *songs = WindowRig::below(search, {QStringLiteral("songList")});
        QTRY_VERIFY(songs->property("count").toInt() > 40);
        rig.click(WindowRig::below(search, {QStringLiteral("searchField")}), 300);
        for (int step = 0; step < 60; ++step) {
            rig.key(step < 30 ? Qt::Key_Down : Qt::Key_Up);
            // What the operator sees: the frames right after the key.
            QTest::qWait(40);
            QQuickItem *current = WindowRig::currentRow(songs);
            QVERIFY(current);
            QVERIFY2(current->height() > 26, "the current row shows the selection");
            QQuickItem *tempo = WindowRig::below(current, {QStringLiteral("tempoField")});
            const QList<QPair<QString, QQuickItem *>> parts = {
                {QStringLiteral("the row"), current},
                {QStringLiteral("its play button"), WindowRig::below(current, {QStringLiteral("playButton")})},
                {QStringLiteral("its option bar"), tempo ? tempo->parentItem() : nullptr},
            };
            for (const auto &part : parts) {
                QVERIFY2(part.second, qPrintable(part.first));
                const auto span = spanIn(part.second, songs);
                QVERIFY2(span.first >= 0 && span.second <= songs->height(),
                         qPrintable(QStringLiteral("step %1, row %2: %3 lies at %4..%5 of 0..%6")
                                        .arg(step).arg(songs->property("currentIndex").toInt())
                                        .arg(part.first).arg(span.first).arg(span.second)
                                        .arg(songs->height())));
            }
            if (step == 29 && !qEnvironmentVariableIsEmpty("QIM_WINDOW_SHOTS"))
                rig.saveScreenshot(qEnvironmentVariable("QIM_WINDOW_SHOTS") + QStringLiteral("/down-30.png"));
        }
    }
};

QIM_WINDOW_TEST_MAIN(TestWindowSearch)
#include "test_window_search.moc"
