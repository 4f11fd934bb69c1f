// The window end to end, as an operator drives it, with the stand-in machine's log as the
// witness of what the program sent.
#include <QtTest>

#include "windowrig.h"
#include "songline.h"

using qimwindowtest::WindowRig;

namespace {

// A song the machine plays when the window comes up.
void playFirstSong(msim::Machine &machine, std::uint32_t num)
{
    msim::Player player;
    player.mode = msim::PlayerMode::Running;
    player.song.num = num;
    player.duration = 200;
    player.position = 10;
    machine.setPlayer(player, false);
}

// Songs 2, 3 and 4 of the catalogue reserved.
void reserveThree(msim::Machine &machine, const catalogue_gen::Catalogue &catalogue)
{
    std::vector<msim::Song> queue;
    for (int i = 1; i <= 3; ++i) {
        msim::Song song;
        song.num = std::uint32_t(catalogue.songs.at(std::size_t(i)).num);
        queue.push_back(song);
    }
    machine.setQueue(queue, false);
}

const QString kPlus = QStringLiteral("plusButton");
const QString kMinus = QStringLiteral("minusButton");

} // namespace

// Every value a property of an item takes, in order.
class PropertyLog : public QObject
{
    Q_OBJECT
public:
    PropertyLog(QObject *item, const char *name) : m_item(item), m_name(name)
    {
        const QMetaProperty property = item->metaObject()->property(item->metaObject()->indexOfProperty(name));
        connect(item, property.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("note()")));
    }
    QList<int> seen;

private slots:
    void note() { seen << m_item->property(m_name).toInt(); }

private:
    QObject *m_item;
    const char *m_name;
};

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    // The assembled window reaches the machine, fills the search list from the downloaded
    // catalogue and sends what its transport buttons say.
    void comesUpAndDrives()
    {
        WindowRig rig;
        rig.machineSetup = [&rig](msim::Machine &m) { playFirstSong(m, std::uint32_t(rig.catalogue().songs.at(0).num)); };
        QVERIFY2(rig.start(), qPrintable(rig.failure()));
        QQuickItem *list = rig.item({QStringLiteral("search"), QStringLiteral("songList")});
        QVERIFY(list);
        QTRY_VERIFY(list->property("count").toInt() > 0);
        QTRY_COMPARE(rig.karctrl().playerState(), KarCtrl::Playing);
        rig.click(rig.item({QStringLiteral("player"), QStringLiteral("stopButton")}), 300);
        QVERIFY2(rig.waitForLines("player-stop", 1), qPrintable(rig.log()));
    }

    // Quick clicks on a -/+ button, each well inside the double-click interval, are each a step:
    // four clicks, four commands; none of them plays or reserves the row they sit on.
    void quickClicksAreEachAStep_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("command");
        QTest::newRow("player tempo +") << "player" << "tempoField" << kPlus << "player-modify tempo";
        QTest::newRow("player key -") << "player" << "keyField" << kMinus << "player-modify key";
        QTest::newRow("player melody +") << "player" << "melodyField" << kPlus << "player-modify melody";
        QTest::newRow("reserved row tempo +") << "reserv" << "tempoField" << kPlus << "reserve-modify 0 tempo";
        QTest::newRow("reserved row key -") << "reserv" << "keyField" << kMinus << "reserve-modify 0 key";
    }
    void quickClicksAreEachAStep()
    {
        QFETCH(QString, section);
        QFETCH(QString, field);
        QFETCH(QString, button);
        QFETCH(QString, command);
        WindowRig rig;
        rig.machineSetup = [&rig](msim::Machine &m) {
            playFirstSong(m, std::uint32_t(rig.catalogue().songs.at(0).num));
            reserveThree(m, rig.catalogue());
        };
        QVERIFY2(rig.start(), qPrintable(rig.failure()));
        QTRY_COMPARE(rig.karctrl().playerState(), KarCtrl::Playing);
        QObject *from = rig.item({section});
        if (section == QLatin1String("reserv")) {
            QQuickItem *list = rig.item({QStringLiteral("reservList")});
            QTRY_COMPARE(list->property("count").toInt(), 3);
            rig.clickRow(WindowRig::row(list, 0));
            from = WindowRig::currentRow(list);
            QVERIFY(from);
        }
        QQuickItem *target = WindowRig::below(from, {field, button});
        QVERIFY(target);
        QTRY_VERIFY(target->isVisible());
        const std::string prefix = command.toStdString();
        rig.clicks(target, 4, 150);
        QVERIFY2(rig.waitForLines(prefix, 4), qPrintable(rig.log()));
        QCOMPARE(rig.settledCount(prefix), 4);
        QCOMPARE(rig.machine().countLines("player-play"), 0);
        QCOMPARE(rig.machine().countLines("reserve-add"), 0);
    }

    // Two quick clicks on a search row's -/+ change its option twice and neither play nor
    // reserve the song.
    void quickClicksOnSearchRowStayOnTheButton()
    {
        WindowRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.failure()));
        QQuickItem *list = rig.item({QStringLiteral("search"), QStringLiteral("songList")});
        QTRY_VERIFY(list->property("count").toInt() > 3);
        rig.clickRow(WindowRig::row(list, 2));
        QQuickItem *current = WindowRig::currentRow(list);
        QTRY_VERIFY(WindowRig::below(current, {QStringLiteral("tempoField"), kPlus}));
        QQuickItem *plus = WindowRig::below(current, {QStringLiteral("tempoField"), kPlus});
        QTRY_VERIFY(plus->isVisible());
        QObject *opts = current->property("opts").value<QObject *>();
        QVERIFY(opts);
        const int before = opts->property("tempo").toInt();
        rig.clicks(plus, 2, 150);
        QTRY_COMPARE(opts->property("tempo").toInt(), before + 2);
        QTest::qWait(500);
        QCOMPARE(rig.machine().countLines("player-play"), 0);
        QCOMPARE(rig.machine().countLines("reserve-"), 0);
    }

    // After another list took the selection, Up, Down and Return in the search field make the
    // search list the selected one again: Return plays the row that is highlighted.
    void returnPlaysTheHighlightedRow()
    {
        WindowRig rig;
        rig.machineSetup = [&rig](msim::Machine &m) { reserveThree(m, rig.catalogue()); };
        QVERIFY2(rig.start(), qPrintable(rig.failure()));
        QQuickItem *search = rig.item({QStringLiteral("search")});
        QQuickItem *songs = WindowRig::below(search, {QStringLiteral("songList")});
        QQuickItem *reserved = rig.item({QStringLiteral("reservList")});
        QTRY_VERIFY(songs->property("count").toInt() > 3);
        QTRY_COMPARE(reserved->property("count").toInt(), 3);
        rig.clickRow(WindowRig::row(songs, 1));
        rig.clickRow(WindowRig::row(reserved, 0));
        QVERIFY(!search->property("selected").toBool());
        rig.click(rig.item({QStringLiteral("searchField")}), 300);
        rig.key(Qt::Key_Down);
        QVERIFY(search->property("selected").toBool());
        QVERIFY(!rig.item({QStringLiteral("reserv")})->property("selected").toBool());
        QCOMPARE(songs->property("currentIndex").toInt(), 2);
        QQuickItem *current = WindowRig::currentRow(songs);
        QVERIFY(current->property("selected").toBool());
        const int num = current->property("songNumber").toInt();
        rig.key(Qt::Key_Return);
        QVERIFY2(rig.waitForLines("player-play", 1), qPrintable(rig.log()));
        const std::string expected = "player-play " + std::to_string(num) + " ";
        QCOMPARE(rig.machine().countLines(expected), 1);
        QCOMPARE(rig.settledCount("player-play"), 1);
    }

    // Searches one after another with a row selected: the rows of one result are never thrown
    // away half made by the next, and the selected row stays where it was.
    void searchesLeaveNoHalfMadeRows()
    {
        WindowRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.failure()));
        QQuickItem *search = rig.item({QStringLiteral("search")});
        QQuickItem *songs = WindowRig::below(search, {QStringLiteral("songList")});
        QTRY_VERIFY(songs->property("count").toInt() > 3);
        rig.clickRow(WindowRig::row(songs, 1));
        QCOMPARE(songs->property("currentIndex").toInt(), 1);
        QSignalSpy results(&rig.karctrl(), &KarCtrl::searchResultChanged);
        // Each finds more than two songs, so the selected row always has its place.
        const QStringList texts = {QStringLiteral("я"), QString(), QStringLiteral("the"), QStringLiteral("ты")};
        for (int i = 0; i < 100; ++i) {
            const QString text = texts.at(i % texts.size());
            rig.karctrl().search(text, 0x7FFFF);
            QVERIFY2(songs->property("count").toInt() > 2, qPrintable(text));
            QTest::qWait(i % 10 == 0 ? 300 : 20);
        }
        QCOMPARE(results.count(), 100);
        QTest::qWait(300);
        QCOMPARE(WindowRig::messageCount(QStringLiteral("destroyed during incubation")), 0);
        QCOMPARE(songs->property("currentIndex").toInt(), 1);
        QVERIFY(search->property("selected").toBool());
    }

    // A new result puts the current row back where it was, as the row the list answers for
    // (Return, the volume, a press on another row reach it), and no row shows the selection on
    // the way (which would make it drop and build its option bar again); a result too short for
    // it leaves no row current.
    void newResultKeepsTheCurrentRowWithoutADetour()
    {
        WindowRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.failure()));
        QQuickItem *search = rig.item({QStringLiteral("search")});
        QQuickItem *songs = WindowRig::below(search, {QStringLiteral("songList")});
        QTRY_VERIFY(songs->property("count").toInt() > 3);
        rig.clickRow(WindowRig::row(songs, 3));
        QCOMPARE(songs->property("currentIndex").toInt(), 3);
        PropertyLog shown(songs, "shownIndex");
        // The list lends its one set of controls to the selected row; a result makes none.
        const QPointer<QQuickItem> bar = WindowRig::below(WindowRig::currentRow(songs), {QStringLiteral("tempoField")});
        QVERIFY(bar);
        // Its play button fades in with the press, and stays shown through the results.
        QQuickItem *play = WindowRig::below(WindowRig::currentRow(songs), {QStringLiteral("playButton")});
        QVERIFY(play);
        QTRY_COMPARE(play->opacity(), 1.0);
        // Each finds more than four songs.
        for (const QString &text : {QStringLiteral("я"), QString(), QStringLiteral("the")}) {
            rig.karctrl().search(text, 0x7FFFF);
            QVERIFY2(songs->property("count").toInt() > 4, qPrintable(text));
            QCOMPARE(songs->property("currentIndex").toInt(), 3);
            QQuickItem *current = WindowRig::currentRow(songs);
            QVERIFY2(current, qPrintable(text));
            QCOMPARE(current, WindowRig::row(songs, 3));
            QVERIFY(current->property("selected").toBool());
            QCOMPARE(WindowRig::below(current, {QStringLiteral("tempoField")}), bar.data());
            QCOMPARE(play->opacity(), 1.0);
            QTest::qWait(50);
        }
        if (!qEnvironmentVariableIsEmpty("QIM_WINDOW_SHOTS"))
            rig.saveScreenshot(qEnvironmentVariable("QIM_WINDOW_SHOTS") + QStringLiteral("/selected-row.png"));
        for (const int row : shown.seen)
            QCOMPARE(row, 3);
        QVERIFY(search->property("selected").toBool());

        // A song's number finds that song and few others.
        rig.karctrl().search(QString::number(rig.catalogue().songs.at(0).num), 0x7FFFF);
        const int few = songs->property("count").toInt();
        QVERIFY2(few >= 1 && few <= 3, qPrintable(QString::number(few)));
        QCOMPARE(songs->property("currentIndex").toInt(), -1);
        QVERIFY(!WindowRig::row(songs, 0)->property("selected").toBool());

        // With no row current, the rows the next result lets go lose their place on the way out,
        // and none of them takes that for the selection (each would build an option bar).
        rig.karctrl().search(QStringLiteral("я"), 0x7FFFF);
        QCOMPARE(songs->property("currentIndex").toInt(), -1);
        QTest::qWait(100);
        std::vector<std::unique_ptr<PropertyLog>> rows;
        for (int i = 0; i < songs->property("count").toInt() && WindowRig::row(songs, i); ++i)
            rows.push_back(std::make_unique<PropertyLog>(WindowRig::row(songs, i), "selected"));
        QVERIFY(rows.size() > 3);
        rig.karctrl().search(QStringLiteral("the"), 0x7FFFF);
        for (const auto &row : rows)
            QVERIFY2(row->seen.isEmpty(), "a row let go was selected");
    }

    // The first-start window (its minimum size, in Russian, the black list open) shows every
    // column inside its list: the reservations' durations, the artists of every list (shortened
    // with an ellipsis where they are long) and the whole filter row.
    void firstStartWindowShowsEveryColumn()
    {
        WindowRig rig;
        rig.size = QSize(1000, 560);
        rig.language = 96;
        rig.ini[QStringLiteral("blacklist/sectionVisible")] = true;
        rig.machineSetup = [&rig](msim::Machine &m) {
            reserveThree(m, rig.catalogue());
            m.setBlacklist({std::uint32_t(rig.catalogue().songs.at(5).num), std::uint32_t(rig.catalogue().songs.at(6).num)});
        };
        QVERIFY2(rig.start(), qPrintable(rig.failure()));
        QCOMPARE(rig.view().size(), QSize(1000, 560));
        QQuickItem *reserved = rig.item({QStringLiteral("reservList")});
        QQuickItem *songs = rig.item({QStringLiteral("search"), QStringLiteral("songList")});
        QQuickItem *blacklisted = rig.item({QStringLiteral("blacklist"), QStringLiteral("blackListRows")});
        QTRY_COMPARE(reserved->property("count").toInt(), 3);
        QTRY_VERIFY(songs->property("count").toInt() > 0);
        QTRY_COMPARE(blacklisted->property("count").toInt(), 2);
        QTest::qWait(300);
        const auto rightEdgeInside = [](QQuickItem *text, QQuickItem *list) {
            const qreal right = text->mapToItem(list, QPointF(text->width(), 0)).x();
            return text->isVisible() && text->width() > 0 && right <= list->width();
        };
        // A song line paints its parts: each must end inside the list that holds the line.
        const auto partInside = [](QQuickItem *list, SongLine::Part part) {
            const auto *line = qobject_cast<SongLine *>(WindowRig::below(WindowRig::row(list, 0), {QStringLiteral("songLine")}));
            if (!line)
                return false;
            const QRectF rect = line->partRect(part);
            return rect.width() > 0 && line->mapToItem(list, rect.topRight()).x() <= list->width();
        };
        QVERIFY(partInside(reserved, SongLine::Duration));
        QVERIFY(partInside(songs, SongLine::Artist));
        QQuickItem *blackArtist = WindowRig::below(WindowRig::row(blacklisted, 0), {QStringLiteral("blackListArtist")});
        QVERIFY(blackArtist && rightEdgeInside(blackArtist, blacklisted));
        QQuickItem *search = rig.item({QStringLiteral("search")});
        QQuickItem *genre = WindowRig::below(search, {QStringLiteral("genreCombo")});
        QVERIFY(rightEdgeInside(genre, search));
        if (!qEnvironmentVariableIsEmpty("QIM_WINDOW_SHOTS"))
            rig.saveScreenshot(qEnvironmentVariable("QIM_WINDOW_SHOTS") + QStringLiteral("/first-start.png"));
    }

    // The search area keeps its header and two rows: at the first start, and with the splitter
    // dragged as far down as it goes; the splitter then still answers the pointer.
    void splitterLeavesTheSearchArea_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("first start") << QSize(1000, 560);
        QTest::newRow("1024 x 700") << QSize(1024, 700);
        QTest::newRow("1280 x 800") << QSize(1280, 800);
    }
    void splitterLeavesTheSearchArea()
    {
        QFETCH(QSize, size);
        WindowRig rig;
        rig.size = size;
        rig.ini[QStringLiteral("blacklist/sectionVisible")] = true;
        rig.machineSetup = [&rig](msim::Machine &m) { reserveThree(m, rig.catalogue()); };
        QVERIFY2(rig.start(), qPrintable(rig.failure()));
        QQuickItem *search = rig.item({QStringLiteral("search")});
        QQuickItem *field = WindowRig::below(search, {QStringLiteral("searchField")});
        QQuickItem *splitter = rig.item({QStringLiteral("reservSplit")});
        QQuickItem *reserv = rig.item({QStringLiteral("reserv")});
        const qreal least = 34 + 2 * 26;
        QTRY_VERIFY2(search->height() >= least, qPrintable(QString::number(search->height())));

        const QPointF strip = rig.scenePoint(splitter);
        rig.drag(strip, strip + QPointF(0, 600), 20);
        QTest::qWait(300);
        QVERIFY2(search->height() >= least, qPrintable(QString::number(search->height())));
        const QPointF fieldBottom = field->mapToScene(QPointF(0, field->height()));
        QVERIFY(fieldBottom.y() <= rig.item({QStringLiteral("blacklist")})->mapToScene(QPointF(0, 0)).y());

        const qreal lowered = reserv->height();
        const QPointF movedStrip = rig.scenePoint(splitter);
        rig.drag(movedStrip, movedStrip - QPointF(0, 60), 10);
        QTest::qWait(300);
        QVERIFY2(reserv->height() < lowered - 40, qPrintable(QString::number(reserv->height())));
    }

    // A right panel shown again is 300 pixels wide: the background music's volume slider yields
    // width, 15 pixels from Stop, both speakers in sight.
    void narrowPanelKeepsTheVolumeSliderClear()
    {
        WindowRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.failure()));
        QQuickItem *toggler = rig.item({QStringLiteral("rpanelVisibilityToggler")});
        QQuickItem *panel = rig.item({QStringLiteral("rpanel")});
        rig.click(toggler, 300);
        QTRY_VERIFY(!panel->isVisible());
        rig.click(toggler, 600);
        QTRY_COMPARE(panel->width(), 300.0);
        QTest::qWait(300);
        QQuickItem *music = rig.item({QStringLiteral("bgaplayer")});
        QQuickItem *stop = WindowRig::below(music, {QStringLiteral("stopButton")});
        QQuickItem *slider = WindowRig::below(music, {QStringLiteral("volumeSlider")});
        QQuickItem *quiet = WindowRig::below(slider, {QStringLiteral("quietSpeaker")});
        QQuickItem *loud = WindowRig::below(slider, {QStringLiteral("loudSpeaker")});
        QQuickItem *groove = WindowRig::below(slider, {QStringLiteral("volumeGroove")});
        QVERIFY(stop && slider && quiet && loud && groove);
        const qreal stopRight = stop->mapToScene(QPointF(stop->width(), 0)).x();
        const qreal sliderLeft = slider->mapToScene(QPointF(0, 0)).x();
        QVERIFY2(sliderLeft - stopRight >= 15, qPrintable(QStringLiteral("%1 %2").arg(stopRight).arg(sliderLeft)));
        const qreal quietRight = quiet->mapToScene(QPointF(quiet->width(), 0)).x();
        QVERIFY(quiet->mapToScene(QPointF(0, 0)).x() >= sliderLeft);
        QVERIFY(groove->mapToScene(QPointF(0, 0)).x() >= quietRight);
        const qreal panelRight = panel->mapToScene(QPointF(panel->width(), 0)).x();
        QVERIFY(loud->mapToScene(QPointF(loud->width(), 0)).x() <= panelRight);
        QVERIFY(groove->mapToScene(QPointF(groove->width(), 0)).x() <= loud->mapToScene(QPointF(0, 0)).x());
        if (!qEnvironmentVariableIsEmpty("QIM_WINDOW_SHOTS"))
            rig.saveScreenshot(qEnvironmentVariable("QIM_WINDOW_SHOTS") + QStringLiteral("/narrow-panel.png"));
    }
};

QIM_WINDOW_TEST_MAIN(TestWindow)
#include "test_window.moc"
