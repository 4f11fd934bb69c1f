// What the window asks of a ready controller: every reservation, player and black-list
// operation as the lines the stand-in machine receives, the reservation model following the
// machine's list row by row, the player state from the machine's reports, the top list, and
// the search with its sort modes, the pending search and keyboard-layout re-typing.
#include <QApplication>
#include <QAbstractItemModelTester>
#include <QPointer>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "apptest.h"
#include "bgaserver.h"
#include "karctrlrig.h"
#include "reservelistmodel.h"
#include "songmodel.h"

using namespace std::chrono_literals;
using qimapptest::KarCtrlRig;
using qimapptest::joined;

namespace {

using Lines = QStringList;
using Numbers = std::vector<int>;

struct OperationCase {
    const char *name;
    std::function<void(KarCtrl &)> call;
    Lines lines;
};

// Three reservations with different option values, so each row of the reservation model can be
// told apart. The model test below reorders and trims these rows against this starting list.
const std::vector<msim::Song> kThreeReserved = {{101, 0, 0, 2, 0}, {102, 1, -1, 1, 1}, {104, -2, 3, 3, 2}};

// Builds a player report for song num with the given key, tempo and melody. It is running by
// default, or paused when running is false. Position 12 and duration 200 are what playerStateRoad
// expects in its first playerPositionChanged.
msim::Player playing(std::uint32_t num, int key, int tempo, int melody, bool running = true)
{
    msim::Player player;
    player.mode = running ? msim::PlayerMode::Running : msim::PlayerMode::Paused;
    player.song = {num, key, tempo, melody, 0};
    player.position = 12;
    player.duration = 200;
    return player;
}

} // namespace

// Each test gets a fresh rig, a started machine and a ready controller from init, and drops them
// in cleanup. So no machine log, reservation, black list or search carries over from one test to
// the next.
class KarCtrlOperationsTest : public QObject
{
    Q_OBJECT

private slots:
    // Keeps the application from quitting when a window closes during a test.
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void init()
    {
        // A new rig per test, which init brings up to the ready state before any test body runs.
        m_rig = std::make_unique<KarCtrlRig>();
        QVERIFY(m_rig->startMachine());
        QVERIFY(m_rig->startReady());
        // Model testers on the reservation and search models check every signal either model emits
        // against the item-model rules. In QtTest mode a broken rule fails the running test.
        m_reserveTester = std::make_unique<QAbstractItemModelTester>(
            m_rig->ctrl->reservModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_fullTester = std::make_unique<QAbstractItemModelTester>(
            m_rig->ctrl->fullModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // The testers are dropped before the rig, while the models they watch still exist.
    void cleanup()
    {
        m_reserveTester.reset();
        m_fullTester.reset();
        m_rig.reset();
    }

    // Each case starts from the same three reserved songs.
    void reservationLines()
    {
        // Each case is judged by the exact lines the machine receives. Line counts 2 and 4 go out
        // as a number, while 3 and 0 become "_". A negative index, or a move that would leave the
        // list, sends nothing at all.
        const std::vector<OperationCase> cases = {
            {"reserve", [](KarCtrl &c) { c.reserv(101, 1, -2, 3, 2); }, {"reserve-add 101 1 -2 3 lines:2 "}},
            {"reserve priority", [](KarCtrl &c) { c.reserv(101, 0, 0, 2, 4, true); }, {"reserve-priority 101 0 0 2 lines:4 "}},
            {"priority reserve", [](KarCtrl &c) { c.priorityReserv(102, 0, 0, 2, 3); }, {"reserve-priority 102 0 0 2 _ "}},
            {"modify key", [](KarCtrl &c) { c.modifyReserveKey(0, 3); }, {"reserve-modify 0 key 3"}},
            {"modify tempo", [](KarCtrl &c) { c.modifyReserveTempo(1, -2); }, {"reserve-modify 1 tempo -2"}},
            {"modify melody", [](KarCtrl &c) { c.modifyReserveMelody(2, 1); }, {"reserve-modify 2 melody 1"}},
            {"modify four lines", [](KarCtrl &c) { c.modifyReserveLineCount(0, 4); }, {"reserve-modify 0 lines 4"}},
            {"modify odd lines", [](KarCtrl &c) { c.modifyReserveLineCount(0, 3); }, {"reserve-modify 0 lines _"}},
            {"modify negative", [](KarCtrl &c) { c.modifyReserveKey(-1, 3); }, {}},
            {"move up", [](KarCtrl &c) { c.reservMoveUp(2); }, {"reserve-move 2 1"}},
            // A move to the same place sends nothing (the library drops it).
            {"move up the first", [](KarCtrl &c) { c.reservMoveUp(0); }, {}},
            {"move down", [](KarCtrl &c) { c.reservMoveDown(0); }, {"reserve-move 0 1"}},
            {"move down the last", [](KarCtrl &c) { c.reservMoveDown(2); }, {}},
            {"move negative", [](KarCtrl &c) { c.reservMoveUp(-1); c.reservMoveDown(-3); }, {}},
            {"remove", [](KarCtrl &c) { c.reservRemove(1); }, {"reserve-delete 1"}},
            {"remove negative", [](KarCtrl &c) { c.reservRemove(-1); }, {}},
            {"clear", [](KarCtrl &c) { c.reservClear(); }, {"reserve-clear"}},
        };
        // Before every case the machine gets the same three reservations back, and the wait holds
        // until the controller's count shows all three. A timeout makes prepare return false,
        // which fails that case by name.
        checkLines(cases, [&] {
            m_rig->machine->setQueue(kThreeReserved);
            return qimapptest::waitUntil([&] { return m_rig->ctrl->reservCount() == 3; }, 3000);
        });
    }

    // A fresh rig has no reservations, so moving row 0 down has no row to move to.
    void movingDownInAnEmptyListSendsNothing()
    {
        QCOMPARE(m_rig->ctrl->reservCount(), 0);
        // Clearing the log first makes any line that arrives come from the move alone.
        m_rig->machine->clearLog();
        m_rig->ctrl->reservMoveDown(0);
        QCOMPARE(m_rig->received(), joined(Lines{}));
    }

    // With the machine silent, no report of the new list comes back. A count of 0 can only come
    // from the controller emptying its own model as soon as the clear is sent.
    void clearEmptiesTheModelAtOnce()
    {
        m_rig->machine->setQueue(kThreeReserved);
        QTRY_COMPARE(m_rig->ctrl->reservCount(), 3);
        m_rig->machine->setSilent(true);
        m_rig->ctrl->reservClear();
        QCOMPARE(m_rig->ctrl->reservCount(), 0);
    }

    // A clear that never reached the machine leaves the list as the machine still has it.
    void clearKeepsTheListWhenTheCommandCannotGoOut()
    {
        m_rig->machine->setQueue(kThreeReserved);
        QTRY_COMPARE(m_rig->ctrl->reservCount(), 3);
        // The link is cut from the controller's side while its state still reads ok. The clear
        // therefore cannot be written, and the three rows must stay.
        m_rig->ctrl->deviceControl()->disconnectFromDevice();
        QCOMPARE(m_rig->ctrl->state(), KarCtrl::ok);
        m_rig->ctrl->reservClear();
        QCOMPARE(m_rig->ctrl->reservCount(), 3);
    }

    // Each long report replaces the texts held before.
    void latestLongReportWins()
    {
        // playerSongChanged carries the song number, then its artist, then its title. The
        // catalogue entries below are given as title, artist, duration.
        QSignalSpy song(m_rig->ctrl.get(), &KarCtrl::playerSongChanged);
        m_rig->machine->setCatalogue({{999, {"First", "One", 180}}});
        // The first long report is asked for by hand, and the running player triggers it.
        m_rig->ctrl->deviceControl()->requestPlayerStateLong();
        m_rig->machine->setPlayer(playing(999, 0, 0, 2));
        QTRY_COMPARE(song.count(), 1);
        m_rig->machine->setCatalogue({{999, {"Second", "Two", 180}}});
        // The log is cleared so that waitForLine can only see the second request.
        m_rig->machine->clearLog();
        m_rig->ctrl->deviceControl()->requestPlayerStateLong();
        QVERIFY(m_rig->waitForLine("player-state-long"));
        // A paused report is a change the controller reports, which gives the second emission with
        // the new texts: artist "Two", title "Second".
        m_rig->machine->setPlayer(playing(999, 0, 0, 2, false));
        QTRY_COMPARE(song.count(), 2);
        QCOMPARE(song.at(1), (QList<QVariant>{999, QStringLiteral("Two"), QStringLiteral("Second")}));
    }

    // Two songs missing from the database back to back: the second never shows the first
    // one's texts, and its own are asked for.
    void longReportNamesItsOwnSong()
    {
        // Neither 998 nor 999 is in the song database, only in the machine's catalogue. Each song
        // therefore first shows with empty texts and gets its names from a long report.
        QSignalSpy song(m_rig->ctrl.get(), &KarCtrl::playerSongChanged);
        m_rig->machine->setCatalogue({{998, {"First", "One", 180}}, {999, {"Second", "Two", 180}}});
        m_rig->machine->setPlayer(playing(998, 0, 0, 2));
        // The controller asks for the long report of 998 by itself; nothing here requests it.
        QVERIFY(m_rig->waitForLine("player-state-long"));
        m_rig->machine->setPlayer(playing(998, 0, 0, 2, false));
        // Emission 1 has empty texts and emission 2 has the texts from the long report. Only the
        // second is checked here.
        QTRY_COMPARE(song.count(), 2);
        QCOMPARE(song.at(1), (QList<QVariant>{998, QStringLiteral("One"), QStringLiteral("First")}));

        m_rig->machine->clearLog();
        m_rig->machine->setPlayer(playing(999, 0, 0, 2));
        // The switch to 999 must show empty texts, not 998's "One"/"First" still held from before.
        QTRY_COMPARE(song.count(), 3);
        QCOMPARE(song.at(2), (QList<QVariant>{999, QString(), QString()}));
        // A new long report is asked for the new song, since the log was cleared just before the
        // switch.
        QVERIFY(m_rig->waitForLine("player-state-long"));
        m_rig->machine->setPlayer(playing(999, 0, 0, 2, false));
        QTRY_COMPARE(song.count(), 4);
        QCOMPARE(song.at(3), (QList<QVariant>{999, QStringLiteral("Two"), QStringLiteral("Second")}));
    }

    void playerLines()
    {
        const std::vector<OperationCase> cases = {
            {"play", [](KarCtrl &c) { c.play(101, 1, 2, 3, 4); }, {"player-play 101 1 2 3 lines:4 "}},
            {"play default lines", [](KarCtrl &c) { c.play(102, 0, 0, 2, 0); }, {"player-play 102 0 0 2 _ "}},
            {"play last", [](KarCtrl &c) { c.playLast(); }, {"player-play"}},
            {"next", [](KarCtrl &c) { c.next(); }, {"player-stop", "player-play"}},
            {"pause", [](KarCtrl &c) { c.pause(); }, {"player-pause"}},
            {"stop", [](KarCtrl &c) { c.stop(); }, {"player-stop"}},
            {"play or reserve while idle", [](KarCtrl &c) { c.playOrReserv(104, 0x010203u, 2); },
             {"player-play 104 2 3 1 lines:2 "}},
        };
        // Silent: the controller stays idle whatever the machine plays.
        m_rig->machine->setSilent(true);
        // No prepare step: the controller is idle from init and stays so under the silent machine.
        checkLines(cases);
    }

    // Steps start from what the machine reported last and stay within the song's bounds.
    void playingSongAdjustments()
    {
        // Key 6, tempo -7 and melody 3 are the bounds these cases hit. toneUp still sends 6,
        // tempDown still sends -7 and melodyUp still sends 3.
        m_rig->machine->setPlayer(playing(102, 6, -7, 3));
        QTRY_COMPARE(m_rig->ctrl->playerState(), KarCtrl::Playing);
        // Every case steps from the same reported values. With the machine silent, no case's
        // command changes what the next one starts from, so toneDown gives 5 from 6.
        const std::vector<OperationCase> cases = {
            {"tone up at the top", [](KarCtrl &c) { c.toneUp(); }, {"player-modify key 6"}},
            {"tone down", [](KarCtrl &c) { c.toneDown(); }, {"player-modify key 5"}},
            {"tempo down at the bottom", [](KarCtrl &c) { c.tempDown(); }, {"player-modify tempo -7"}},
            {"tempo up", [](KarCtrl &c) { c.tempUp(); }, {"player-modify tempo -6"}},
            {"melody up at the top", [](KarCtrl &c) { c.melodyUp(); }, {"player-modify melody 3"}},
            {"melody down", [](KarCtrl &c) { c.melodyDown(); }, {"player-modify melody 2"}},
            {"play or reserve while playing", [](KarCtrl &c) { c.playOrReserv(101, 0x02ff01u, 4); },
             {"reserve-priority 101 -1 1 2 lines:4 "}},
        };
        // Without this, the machine would confirm each change and the next case would start from a
        // different value.
        m_rig->machine->setSilent(true); // keeps the reported values where they are
        checkLines(cases);
    }

    // The fresh controller is idle, so none of these calls has a song to act on. rewind is
    // included: it also needs a playing song.
    void adjustmentsNeedAPlayingSong()
    {
        m_rig->machine->clearLog();
        m_rig->ctrl->toneUp();
        m_rig->ctrl->tempDown();
        m_rig->ctrl->melodyUp();
        m_rig->ctrl->rewind();
        QCOMPARE(m_rig->received(), joined(Lines{}));
    }

    // The lines code chosen by play survives the machine's confirmation of the same song; a
    // different song resets it.
    void rewindReplaysWithTheCurrentOptions()
    {
        // Lines code 4 is chosen here. The machine's later report of 104 must not drop it, as the
        // first rewind shows by sending lines:4 again.
        m_rig->ctrl->play(104, 1, 2, 3, 4);
        QTRY_COMPARE(m_rig->ctrl->playerState(), KarCtrl::Playing);
        m_rig->machine->clearLog();
        m_rig->ctrl->rewind();
        QCOMPARE(m_rig->received(), joined(Lines{"player-play 104 1 2 3 lines:4 "}));

        QSignalSpy song(m_rig->ctrl.get(), &KarCtrl::playerSongChanged);
        // A report of another song, 101, resets the lines code, so the next rewind sends "_".
        m_rig->machine->setPlayer(playing(101, 0, 0, 2));
        QTRY_VERIFY(!song.isEmpty() && song.last().at(0).toInt() == 101);
        m_rig->machine->clearLog();
        m_rig->ctrl->rewind();
        QCOMPARE(m_rig->received(), joined(Lines{"player-play 101 0 0 2 _ "}));

        // Once paused, rewind sends nothing: it only replays while the player state is Playing.
        m_rig->machine->setPlayer(playing(101, 0, 0, 2, false));
        QTRY_COMPARE(m_rig->ctrl->playerState(), KarCtrl::Paused);
        m_rig->machine->clearLog();
        m_rig->ctrl->rewind();
        QCOMPARE(m_rig->received(), joined(Lines{}));
    }

    // The texts come from the database, else from the machine's long report, which is asked
    // for until it came.
    void playerStateRoad()
    {
        // The spies record every player signal so that the order and count of state changes can be
        // checked at the end.
        QSignalSpy song(m_rig->ctrl.get(), &KarCtrl::playerSongChanged);
        QSignalSpy position(m_rig->ctrl.get(), &KarCtrl::playerPositionChanged);
        QSignalSpy options(m_rig->ctrl.get(), &KarCtrl::playerOptionChanged);
        QSignalSpy state(m_rig->ctrl.get(), &KarCtrl::playerStateChanged);

        // Song 102 is in the database, so its texts come at once with no long report. The option
        // map's keys come back sorted, as QVariantMap orders them.
        m_rig->machine->setPlayer(playing(102, -2, 3, 1));
        QTRY_COMPARE(song.count(), 1);
        QCOMPARE(song.at(0), (QList<QVariant>{102, QStringLiteral("Adele"), QStringLiteral("Hello")}));
        QCOMPARE(position.at(0), (QList<QVariant>{12, 200}));
        const QVariantMap texts = options.at(0).at(0).toMap();
        QCOMPARE(texts.keys(), (QStringList{"melodyText", "tempoText", "toneText"}));
        QCOMPARE(state.count(), 1);
        QCOMPARE(state.at(0).at(0).value<KarCtrl::PlayerState>(), KarCtrl::Playing);

        // 999 exists only in the machine's catalogue, so its texts must come from a long report.
        m_rig->machine->setCatalogue({{999, {"Ghost Song", "Nobody", 180}}});
        m_rig->machine->clearLog();
        m_rig->machine->setPlayer(playing(999, 0, 0, 2));
        QTRY_COMPARE(song.count(), 2);
        QCOMPARE(song.at(1), (QList<QVariant>{999, QString(), QString()}));
        QVERIFY(m_rig->waitForLine("player-state-long"));
        m_rig->machine->setPlayer(playing(999, 0, 0, 2, false));
        QTRY_COMPARE(song.count(), 3);
        QCOMPARE(song.at(2), (QList<QVariant>{999, QStringLiteral("Nobody"), QStringLiteral("Ghost Song")}));
        QCOMPARE(m_rig->ctrl->playerState(), KarCtrl::Paused);
        // Exactly one long report request, even though the song was reported twice. After the
        // texts came, none is asked for again.
        QCOMPARE(m_rig->machine->countLines("player-state-long"), 1);

        // Paused to idle: no counter request; playing to idle: one.
        m_rig->machine->clearLog();
        // An empty Player report means idle. Here it goes from paused to idle, which must not ask
        // for the counter.
        m_rig->machine->setPlayer(msim::Player{});
        QTRY_COMPARE(m_rig->ctrl->playerState(), KarCtrl::Idle);
        m_rig->machine->setPlayer(playing(104, 0, 0, 2));
        QTRY_COMPARE(m_rig->ctrl->playerState(), KarCtrl::Playing);
        // From playing to idle the counter is asked for once. The log was cleared before the first
        // idle, so this single line also shows the paused-to-idle step sent none.
        m_rig->machine->setPlayer(msim::Player{});
        QTRY_COMPARE(m_rig->ctrl->playerState(), KarCtrl::Idle);
        QVERIFY(m_rig->waitForLine("counter"));
        QCOMPARE(m_rig->machine->countLines("counter", true), 1);
        // Five state changes: Playing, Paused, Idle, Playing, Idle. The 999 running report after
        // 102 was already Playing and added none, so the signal fires only on a change.
        QCOMPARE(state.count(), 5);
    }

    // Rows change in place, grow at the end and shrink from the end; the model is never reset.
    void reservationModelMirrorsTheMachine()
    {
        // ModelSignalLog records the reservation model's row signals. take() hands back what was
        // gathered since the last call.
        qimtest::ModelSignalLog log(m_rig->ctrl->reservModel());
        QSignalSpy changed(m_rig->ctrl.get(), &KarCtrl::reservChanged);
        QSignalSpy total(m_rig->ctrl.get(), &KarCtrl::totalReserveListDurationChanged);
        // Sends a queue and waits for exactly one reservChanged per report. A missing signal shows
        // up as a one-entry list that cannot match any expected log.
        const auto sendQueue = [&](const std::vector<msim::Song> &queue) {
            const int before = changed.count();
            m_rig->machine->setQueue(queue);
            if (!QTest::qWaitFor([&] { return changed.count() == before + 1; }, 3000))
                return QStringList{"no reservChanged"};
            return log.take();
        };

        // Three rows inserted one by one from an empty model. The total is the sum of the
        // durations (200 plus number mod 7 for each song): 203 + 204 + 206 = 613.
        QCOMPARE(sendQueue(kThreeReserved), (QStringList{"insert 0 0", "insert 1 1", "insert 2 2"}));
        QCOMPARE(m_rig->ctrl->reservModel()->numbers(), (Numbers{101, 102, 104}));
        QCOMPARE(m_rig->ctrl->totalReserveListDuration(), (200 + 101 % 7) + (200 + 102 % 7) + (200 + 104 % 7));
        QVERIFY(!total.isEmpty());
        // The same list again changes no row, but reservChanged still fires once.
        QCOMPARE(sendQueue(kThreeReserved), QStringList{});
        // Swapping 102 and 104 updates rows 1 and 2 in place rather than moving them.
        QCOMPARE(sendQueue({{101, 0, 0, 2, 0}, {104, -2, 3, 3, 2}, {102, 1, -1, 1, 1}}),
                 (QStringList{"data 1 1", "data 2 2"}));
        // Row 0 changes its melody in place, and rows 1 to 2 are removed from the end.
        QCOMPARE(sendQueue({{101, 0, 0, 3, 0}}), (QStringList{"data 0 0", "remove 1 2"}));
        QCOMPARE(sendQueue({}), (QStringList{"remove 0 0"}));
        QCOMPARE(m_rig->ctrl->totalReserveListDuration(), 0);
    }

    // Reservations are refused unless the controller is ready.
    void reservationsNeedReady()
    {
        QSignalSpy state(m_rig->ctrl.get(), &KarCtrl::stateChanged);
        // The controller is put into the indexing state by hand. Every reservation operation must
        // then send nothing, while play still goes out.
        m_rig->ctrl->setState(KarCtrl::databaseIndexing);
        m_rig->machine->clearLog();
        m_rig->ctrl->reserv(101, 0, 0, 2, 0);
        m_rig->ctrl->priorityReserv(101, 0, 0, 2, 0);
        m_rig->ctrl->modifyReserveKey(0, 1);
        m_rig->ctrl->reservMoveUp(1);
        m_rig->ctrl->reservRemove(0);
        m_rig->ctrl->reservClear();
        m_rig->ctrl->play(101, 0, 0, 2, 0);
        QCOMPARE(m_rig->received(), joined(Lines{"player-play 101 0 0 2 _ "}));
    }

    void blackListCommits()
    {
        // An empty-text search over everything makes a result that black-list edits can refresh.
        m_rig->ctrl->search(QString(), QIM_SEARCH_ALL);
        // The cases run in order on one black list, so each one starts from the list the last
        // left. Every edit sends the whole list again: a clear, one add line with all numbers,
        // then a top-list request. Adding a song already listed, or removing one that is absent,
        // still resends.
        const std::vector<OperationCase> cases = {
            {"add", [](KarCtrl &c) { c.blacklistAdd(102); }, {"blacklist-clear", "blacklist-add 102 ", "top-list"}},
            {"add again", [](KarCtrl &c) { c.blacklistAdd(102); }, {"blacklist-clear", "blacklist-add 102 ", "top-list"}},
            {"add another", [](KarCtrl &c) { c.blacklistAdd(999); },
             {"blacklist-clear", "blacklist-add 102 999 ", "top-list"}},
            {"remove absent", [](KarCtrl &c) { c.blacklistRemove(5); },
             {"blacklist-clear", "blacklist-add 102 999 ", "top-list"}},
            {"remove", [](KarCtrl &c) { c.blacklistRemove(999); }, {"blacklist-clear", "blacklist-add 102 ", "top-list"}},
            {"clear", [](KarCtrl &c) { c.blacklistClear(); }, {"blacklist-clear", "top-list"}},
            {"state unchanged", [](KarCtrl &c) { c.setBlackListState(false); }, {}},
            {"state on", [](KarCtrl &c) { c.setBlackListState(true); }, {"blacklist-enable 1", "blacklist-state"}},
        };
        // No prepare: the black list must carry over between cases.
        checkLines(cases);
    }

    void blackListAddTakesTheSongOutOfTheResult()
    {
        // "hello" finds 102 and 103. The add takes 103 out of the shown result at once, without
        // waiting for the machine.
        m_rig->ctrl->search(QStringLiteral("hello"), QIM_SEARCH_ALL);
        QCOMPARE(m_rig->ctrl->fullModel()->numbers(), (Numbers{102, 103}));
        m_rig->ctrl->blacklistAdd(103);
        QCOMPARE(m_rig->ctrl->fullModel()->numbers(), Numbers{102});
        QCOMPARE(m_rig->ctrl->blacklistModel()->numbers(), Numbers{103});
    }

    // Songs already listed, and repeats, are not added twice.
    void blackListAddSearchResult()
    {
        // 103 is listed first, and the wait for top-list makes sure that edit is finished before
        // the search starts.
        m_rig->machine->clearLog();
        m_rig->ctrl->blacklistAdd(103);
        QVERIFY(m_rig->waitForLine("top-list"));
        m_rig->ctrl->search(QStringLiteral("hello"), QIM_SEARCH_ALL);
        QCOMPARE(m_rig->ctrl->fullModel()->numbers(), (Numbers{102, 103}));
        QSignalSpy result(m_rig->ctrl.get(), &KarCtrl::searchResultChanged);
        m_rig->machine->clearLog();
        m_rig->ctrl->blacklistAddSearchResult();
        // The existing entry 103 is sent first and the new 102 after it, and the result empties.
        // The first value of searchResultChanged, the rows now available, is 0.
        QCOMPARE(m_rig->received(), joined(Lines{"blacklist-clear", "blacklist-add 103 102 ", "top-list"}));
        QCOMPARE(m_rig->ctrl->fullModel()->rowCount(), 0);
        QCOMPARE(result.count(), 1);
        QCOMPARE(result.at(0), (QList<QVariant>{0, 2}));

        m_rig->machine->clearLog();
        // A second add of the now empty result adds nothing new but still resends the same list.
        m_rig->ctrl->blacklistAddSearchResult();
        QCOMPARE(m_rig->received(), joined(Lines{"blacklist-clear", "blacklist-add 103 102 ", "top-list"}));
        QCOMPARE(result.at(1), (QList<QVariant>{0, 0}));
    }

    // The black list is the machine's: an edit made while the link is down would be undone by
    // the next connection, so it is not made at all, and the log says why.
    void blackListEditsNeedTheLink()
    {
        // Starting black list 104 comes from the machine, so the restart later must give back the
        // same list.
        m_rig->machine->setBlacklist({104});
        m_rig->ctrl->deviceControl()->requestBlacklist();
        QTRY_COMPARE(m_rig->ctrl->blacklistModel()->numbers(), Numbers{104});
        m_rig->ctrl->search(QStringLiteral("hello"), QIM_SEARCH_ALL);
        m_rig->machine->clearLog();
        // The machine goes down, and the controller must reach the error state before the edits
        // are tried.
        m_rig->machine->stop();
        QVERIFY(m_rig->waitForState(KarCtrl::error, 5000));

        const std::vector<std::pair<const char *, std::function<void(KarCtrl &)>>> edits = {
            {"add", [](KarCtrl &c) { c.blacklistAdd(103); }},
            {"remove", [](KarCtrl &c) { c.blacklistRemove(104); }},
            {"clear", [](KarCtrl &c) { c.blacklistClear(); }},
            {"add of the search result", [](KarCtrl &c) { c.blacklistAddSearchResult(); }},
        };
        QSignalSpy result(m_rig->ctrl.get(), &KarCtrl::searchResultChanged);
        for (const auto &edit : edits) {
            // Each edit must log exactly this warning. QTest fails the test if an ignored message
            // never comes, so a silent refusal would also fail.
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("black list %1 not made, the list stays as it "
                                                           "was: the machine is not connected")
                                                .arg(QString::fromLatin1(edit.first))));
            edit.second(*m_rig->ctrl);
            // Neither the black list nor the search result may change from a refused edit.
            QVERIFY2(m_rig->ctrl->blacklistModel()->numbers() == Numbers{104}, edit.first);
            QVERIFY2(m_rig->ctrl->fullModel()->numbers() == (Numbers{102, 103}), edit.first);
        }
        QCOMPARE(result.count(), 0);

        // After the restart the controller reloads 104 from the machine. No clear or add line may
        // show up, since nothing was held back to send later.
        QVERIFY(m_rig->machine->start());
        QVERIFY(m_rig->waitForState(KarCtrl::ok, 15000));
        QTRY_COMPARE(m_rig->ctrl->blacklistModel()->numbers(), Numbers{104});
        QCOMPARE(m_rig->machine->countLines("blacklist-clear"), 0);
        QCOMPARE(m_rig->machine->countLines("blacklist-add"), 0);
        QCOMPARE(m_rig->ctrl->fullModel()->numbers(), (Numbers{102, 103}));
    }

    void blackListFromTheMachineFiltersTheSearch()
    {
        QSignalSpy enabled(m_rig->ctrl.get(), &KarCtrl::blackListStateChanged);
        // The full search shows all six songs before any black list arrives.
        m_rig->ctrl->search(QString(), QIM_SEARCH_ALL);
        QCOMPARE(m_rig->ctrl->fullModel()->rowCount(), 6);
        // Two songs are listed and filtering is turned on. Both reports are then asked for, and
        // the result shrinks from 6 to 4.
        m_rig->machine->setBlacklist({104, 106});
        m_rig->machine->setBlacklistEnabled(true);
        m_rig->ctrl->deviceControl()->requestBlacklist();
        m_rig->ctrl->deviceControl()->requestBlacklistState();
        QTRY_COMPARE(enabled.count(), 1);
        QCOMPARE(enabled.at(0).at(0).toBool(), true);
        QVERIFY(m_rig->ctrl->blackListState());
        QCOMPARE(m_rig->ctrl->blacklistModel()->numbers(), (Numbers{104, 106}));
        QCOMPARE(m_rig->ctrl->fullModel()->rowCount(), 4);

        // The same report again is announced again.
        m_rig->ctrl->deviceControl()->requestBlacklistState();
        // The second report carries the same enabled value, yet blackListStateChanged fires again.
        QTRY_COMPARE(enabled.count(), 2);
    }

    void blackListSort_data()
    {
        // Sort flags passed to blacklistSort and the sort mode each must give. Flags 0 fall back
        // to by-number. Flags 12 set both the artist bit 4 and the title bit 8, and artist wins.
        QTest::addColumn<uint>("flags");
        QTest::addColumn<int>("mode");
        QTest::newRow("number") << 2u << int(SongModel::ByNumber);
        QTest::newRow("none") << 0u << int(SongModel::ByNumber);
        QTest::newRow("title") << 8u << int(SongModel::ByTitle);
        QTest::newRow("artist") << 4u << int(SongModel::ByArtist);
        QTest::newRow("artist and title") << 12u << int(SongModel::ByArtist);
    }

    void blackListSort()
    {
        QFETCH(uint, flags);
        QFETCH(int, mode);
        m_rig->ctrl->blacklistSort(flags);
        QCOMPARE(m_rig->ctrl->blacklistModel()->sortMode(), mode);
    }

    // Numbers the database lacks are left out; an empty list is announced too, so that the
    // window empties its view.
    void topList()
    {
        // The top list keeps the machine's order and drops 999, which the database lacks. Each
        // item is a map of number, title and artist.
        QSignalSpy top(m_rig->ctrl.get(), &KarCtrl::topSongsListChanged);
        m_rig->machine->setTopList({104, 999, 102});
        m_rig->ctrl->deviceControl()->requestTopList();
        QTRY_COMPARE(top.count(), 1);
        const QVariantList items = top.at(0).at(0).toList();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).toMap(), (QVariantMap{{"num", 104}, {"title", "Yesterday"}, {"artist", "Beatles"}}));
        QCOMPARE(items.at(1).toMap(), (QVariantMap{{"num", 102}, {"title", "Hello"}, {"artist", "Adele"}}));

        // An empty top list still emits the signal, with an empty list.
        m_rig->machine->setTopList({});
        m_rig->ctrl->deviceControl()->requestTopList();
        QTRY_COMPARE(top.count(), 2);
        QCOMPARE(top.at(1).at(0).toList(), QVariantList{});
    }

    void searchFlagsAndSortModes_data()
    {
        // For each search: the text, the flags, the expected rows in their shown order, and the
        // sort mode the model must report.
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<Numbers>("rows");
        QTest::addColumn<int>("mode");
        const uint all = QIM_SEARCH_ALL;
        // Every song-type and genre flag but no text fields. Combined with an artist or a title
        // flag, it narrows the search to that one field.
        const uint types = QIM_SEARCH_LIVE | QIM_SEARCH_MIDI | QIM_SEARCH_LOSSLESS | QIM_SEARCH_GENRE_ALL_MASK;
        // Empty text over everything lists all six songs by artist, then title. Any text leaves
        // the model Unsorted and keeps the index's ranked order.
        QTest::newRow("everything, by artist then title")
            << "" << all << Numbers{102, 103, 105, 106, 104, 101} << int(SongModel::ByArtistThenTitle);
        QTest::newRow("a word, ranked") << "hello" << all << Numbers{102, 103} << int(SongModel::Unsorted);
        QTest::newRow("artists only") << "beatles" << (QIM_SEARCH_ARTIST | types) << Numbers{106, 104}
                                      << int(SongModel::Unsorted);
        // "adele" names an artist only, so a title-only search finds nothing.
        QTest::newRow("titles only miss the artist") << "adele" << (QIM_SEARCH_TITLE | types) << Numbers{}
                                                     << int(SongModel::Unsorted);
        QTest::newRow("a song number") << "104" << all << Numbers{104} << int(SongModel::Unsorted);
    }

    void searchFlagsAndSortModes()
    {
        QFETCH(QString, text);
        QFETCH(uint, flags);
        QFETCH(Numbers, rows);
        QFETCH(int, mode);
        QSignalSpy result(m_rig->ctrl.get(), &KarCtrl::searchResultChanged);
        // Each search must emit searchResultChanged exactly once: the rows found, then 6. It must
        // also keep the flags it was given.
        m_rig->ctrl->search(text, flags);
        QCOMPARE(m_rig->ctrl->fullModel()->numbers(), rows);
        QCOMPARE(m_rig->ctrl->fullModel()->sortMode(), mode);
        QCOMPARE(result.count(), 1);
        QCOMPARE(result.at(0), (QList<QVariant>{int(rows.size()), 6}));
        QCOMPARE(m_rig->ctrl->lastSearchFlags(), flags);
    }

    // The search area keeps its selection by the exact signals a new result brings: one reset,
    // then one insertion of every row, then the counts. No row's item is made on the way.
    void searchResetsThenInserts_data()
    {
        // before is the search done first, text the one whose signals are logged, and signals the
        // exact sequence expected.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("signals");
        // A change between everything (artist, then title) and a word (the index's order) is no
        // extra reset: the order changes while the list is empty.
        const QStringList once{"about reset", "reset"};
        // "insert 0 5" covers all six songs in one insertion. The result line logs only the first
        // value of searchResultChanged.
        QTest::newRow("everything again") << "" << "" << once + QStringList{"about insert 0 5", "insert 0 5", "result 6"};
        QTest::newRow("a word after everything")
            << "" << "hello" << once + QStringList{"about insert 0 1", "insert 0 1", "result 2"};
        QTest::newRow("everything after a word")
            << "hello" << "" << once + QStringList{"about insert 0 5", "insert 0 5", "result 6"};
        QTest::newRow("another word") << "hello" << "beatles" << once + QStringList{"about insert 0 1", "insert 0 1", "result 2"};
        // Nothing found gives a reset and the count, with no insertion signals at all.
        QTest::newRow("nothing found") << "hello" << "qqqqzz" << once + QStringList{"result 0"};
    }

    void searchResetsThenInserts()
    {
        QFETCH(QString, before);
        QFETCH(QString, text);
        SongModel *model = m_rig->ctrl->fullModel();
        m_rig->ctrl->search(before, QIM_SEARCH_ALL);
        // A QPointer to the first row's item of the earlier result becomes null once that item is
        // deleted. The check after the search shows the new result frees it.
        QPointer<SongModelItem> shown = model->getItem(0, "opts").value<SongModelItem *>();
        QVERIFY(shown);
        QStringList log;
        // Each signal is appended to the local log in the order it fires.
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [&] { log << "about reset"; });
        connect(model, &QAbstractItemModel::modelReset, this, [&] { log << "reset"; });
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [&](const QModelIndex &, int first, int last) { log << QStringLiteral("about insert %1 %2").arg(first).arg(last); });
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int first, int last) { log << QStringLiteral("insert %1 %2").arg(first).arg(last); });
        connect(m_rig->ctrl.get(), &KarCtrl::searchResultChanged, this,
                [&](int available) { log << QStringLiteral("result %1").arg(available); });
        m_rig->ctrl->search(text, QIM_SEARCH_ALL);
        // The lambdas write to a local list, so they are cut off before the test leaves this
        // scope.
        disconnect(model, nullptr, this, nullptr);
        disconnect(m_rig->ctrl.get(), nullptr, this, nullptr);
        QTEST(log, "signals");
        QVERIFY(!shown);
        // No row item may be made while the signals fire. Items are made only when a row is read.
        QCOMPARE(model->madeItemCount(), size_t(0));
    }

    void retyping_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("meant");
        QTest::addColumn<Numbers>("rows");
        // Each typed text, the text it is re-typed to between the us and ru layouts set in main,
        // and the rows that text finds.
        QTest::newRow("Russian typed on the US layout") << "ghbdtn" << QStringLiteral("привет") << Numbers{101};
        QTest::newRow("English typed on the Russian layout") << QStringLiteral("руддщ") << "hello" << Numbers{102, 103};
        QTest::newRow("punctuation keys") << "[jhjij" << QStringLiteral("хорошо") << Numbers{105};
        QTest::newRow("nothing to find") << "qqqqzz" << "qqqqzz" << Numbers{};
    }

    // The re-typed text is what a repeat (by a black-list change) searches again.
    void retyping()
    {
        QFETCH(QString, typed);
        QFETCH(QString, meant);
        QFETCH(Numbers, rows);
        QSignalSpy result(m_rig->ctrl.get(), &KarCtrl::searchResultChanged);
        // The search finds the re-typed text's rows and remembers the re-typed text, not the typed
        // one.
        m_rig->ctrl->search(typed, QIM_SEARCH_ALL);
        QCOMPARE(m_rig->ctrl->fullModel()->numbers(), rows);
        QCOMPARE(m_rig->ctrl->lastSearchText(), meant);
        QCOMPARE(result.at(0), (QList<QVariant>{int(rows.size()), 6}));
        // Clearing the black list runs the last search again. It must find the same rows, which it
        // does only if the re-typed text was kept.
        m_rig->ctrl->blacklistClear();
        QCOMPARE(m_rig->ctrl->fullModel()->numbers(), rows);
    }

    void noRetypingWithOneLayout()
    {
        // The shared rig is dropped so this test can build its own under another layout setting.
        // The later cleanup then resets empty pointers, which does nothing.
        cleanup();
        // One layout gives nothing to re-type between. It is set only while the controller is
        // made.
        qputenv("QIM_KEYBOARD_LAYOUTS", "us");
        KarCtrlRig rig;
        QVERIFY(rig.startMachine());
        rig.makeController();
        // The usual layouts are back before startReady. If the result still shows no re-typing,
        // the layouts are read when the controller is made, not later.
        qputenv("QIM_KEYBOARD_LAYOUTS", "us,ru");
        QVERIFY(rig.startReady());
        QSignalSpy result(rig.ctrl.get(), &KarCtrl::searchResultChanged);
        rig.ctrl->search(QStringLiteral("ghbdtn"), QIM_SEARCH_ALL);
        // The typed text is searched as it stands and finds nothing.
        QCOMPARE(rig.ctrl->fullModel()->rowCount(), 0);
        QCOMPARE(rig.ctrl->lastSearchText(), QStringLiteral("ghbdtn"));
        QCOMPARE(result.at(0), (QList<QVariant>{0, 6}));
    }

    void unreadableLayoutsLeaveSearchWorking()
    {
        cleanup();
        // An unknown layout name must not stop searching. Re-typing finds nothing, while a plain
        // word still finds its two songs.
        qputenv("QIM_KEYBOARD_LAYOUTS", "klingon");
        KarCtrlRig rig;
        QVERIFY(rig.startMachine());
        rig.makeController();
        qputenv("QIM_KEYBOARD_LAYOUTS", "us,ru");
        QVERIFY(rig.startReady());
        rig.ctrl->search(QStringLiteral("ghbdtn"), QIM_SEARCH_ALL);
        QCOMPARE(rig.ctrl->fullModel()->rowCount(), 0);
        rig.ctrl->search(QStringLiteral("hello"), QIM_SEARCH_ALL);
        QCOMPARE(rig.ctrl->fullModel()->rowCount(), 2);
    }

    // A search asked for before the index is usable runs once it is, the latest one winning,
    // both after a cache load and after a build.
    void pendingSearchRunsWhenReady_data()
    {
        QTest::addColumn<bool>("withCache");
        QTest::newRow("cache load") << true;
        QTest::newRow("index build") << false;
    }

    void pendingSearchRunsWhenReady()
    {
        QFETCH(bool, withCache);
        // Only the controller is dropped and the machine stays up. Without a cache, removing the
        // local copies forces a full index build.
        m_rig->ctrl.reset();
        if (!withCache)
            qimapptest::removeLocalCopies();
        m_rig->makeController();
        QSignalSpy result(m_rig->ctrl.get(), &KarCtrl::searchResultChanged);
        // Both asked for before the start: a six-song build can end inside one wait, so a
        // search typed "during" it would race the build.
        m_rig->ctrl->search(QStringLiteral("yesterday"), QIM_SEARCH_ALL);
        m_rig->ctrl->search(QStringLiteral("hello"), QIM_SEARCH_ALL);
        // The state spy starts after the searches and before loadSettings, so it sees the whole
        // start.
        QSignalSpy states(m_rig->ctrl.get(), &KarCtrl::stateChanged);
        QVERIFY(m_rig->ctrl->loadSettings());
        QVERIFY(m_rig->waitForState(KarCtrl::ok));
        // The indexing state must show up on a build and never on a cache load.
        const bool indexed = std::any_of(states.cbegin(), states.cend(), [](const QList<QVariant> &args) {
            return args.at(0).value<KarCtrl::State>() == KarCtrl::databaseIndexing;
        });
        QCOMPARE(indexed, !withCache);
        QCOMPARE(m_rig->ctrl->lastSearchText(), QStringLiteral("hello"));
        QCOMPARE(m_rig->ctrl->fullModel()->numbers(), (Numbers{102, 103}));
        QVERIFY(!result.isEmpty());
        // The very first result is already "hello" with two rows, so "yesterday" never ran on the
        // way.
        QCOMPARE(result.first(), (QList<QVariant>{2, 6}));
        // The machine's black list, arriving later, repeats the same search.
        QVERIFY(m_rig->waitForReplies());
        QCOMPARE(m_rig->ctrl->fullModel()->numbers(), (Numbers{102, 103}));
    }

    // After a reconnect the last search is shown again, not the whole catalogue.
    void lastSearchSurvivesAReconnect()
    {
        // A word search is made so that the reconnect must show it again rather than every song.
        m_rig->ctrl->search(QStringLiteral("hello"), QIM_SEARCH_ALL);
        m_rig->machine->dropConnection();
        QVERIFY(m_rig->waitForState(KarCtrl::error, 5000));
        // The controller first falls to error, then comes back to ok.
        QVERIFY(m_rig->waitForState(KarCtrl::ok, 15000));
        // QTRY is needed because the search may run again only after the ok state is reached.
        QTRY_COMPARE(m_rig->ctrl->fullModel()->numbers(), (Numbers{102, 103}));
    }

    // A command given while the link is lost does not go out, and the log says so.
    void commandsWhileTheLinkIsLostAreLogged()
    {
        // With the machine stopped and the controller in error, every player command fails to
        // write. Each must log its own warning with -1.
        m_rig->machine->stop();
        QVERIFY(m_rig->waitForState(KarCtrl::error, 5000));
        const std::vector<std::pair<const char *, std::function<void(KarCtrl &)>>> commands = {
            {"pause", [](KarCtrl &c) { c.pause(); }},
            {"stop", [](KarCtrl &c) { c.stop(); }},
            {"next", [](KarCtrl &c) { c.next(); }},
            {"playLast", [](KarCtrl &c) { c.playLast(); }},
            {"play", [](KarCtrl &c) { c.play(102, 0, 0, 0, 2); }},
        };
        for (const auto &command : commands) {
            // The warning names the command, so a command that logs nothing, or logs another's
            // name, fails the test.
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("%1 not sent to the machine: bad value or "
                                                           "refused write (-1)")
                                                .arg(QString::fromLatin1(command.first))));
            command.second(*m_rig->ctrl);
        }
    }

    // A lost link leaves no song shown as playing; the background music, whose stream does
    // not need the control link, keeps its state, and nothing is sent for it.
    void linkLossLeavesThePlayerIdle()
    {
        // The background-music server shares the controller's device control, which is how it sees
        // the machine's music reports.
        BGAServer bga;
        bga.setDeviceControl(m_rig->ctrl->deviceControl());
        QSignalSpy bgaStates(&bga, &BGAServer::stateChanged);
        msim::Bga music;
        music.mode = msim::BgaMode::Playing;
        // A playing music stream is set up and then the song. Both are waited for before the link
        // goes down.
        music.url = "rtsp://127.0.0.1:8554/music";
        music.duration = 200;
        m_rig->machine->setBga(music);
        QSignalSpy player(m_rig->ctrl.get(), &KarCtrl::playerStateChanged);
        m_rig->machine->setPlayer(playing(102, 0, 0, 2));
        QTRY_COMPARE(player.count(), 1);
        QTRY_COMPARE(bga.state(), int(QimBgaPlaying));
        // The number of music state reports so far, so that any later report can be counted.
        const int bgaReports = bgaStates.count();

        m_rig->machine->clearLog();
        m_rig->machine->stop();
        QVERIFY(m_rig->waitForState(KarCtrl::error, 5000));
        // Losing the link gives exactly one more player state change, to Idle.
        QCOMPARE(player.count(), 2);
        QCOMPARE(player.last().at(0).value<KarCtrl::PlayerState>(), KarCtrl::Idle);
        QCOMPARE(m_rig->ctrl->playerState(), KarCtrl::Idle);

        QVERIFY(m_rig->machine->start());
        QVERIFY(m_rig->waitForState(KarCtrl::ok, 15000));
        // Waiting for the blacklist-state request of the new connection makes sure it is under
        // way. The log was cleared before the stop, so this line can only come after the
        // reconnect.
        QVERIFY(m_rig->waitForLine("blacklist-state"));
        QCOMPARE(bga.state(), int(QimBgaPlaying));
        // Music keeps playing with no new state report, and the log holds no bga line.
        QCOMPARE(bgaStates.count(), bgaReports);
        QCOMPARE(m_rig->machine->countLines("bga"), 0);
    }

    // A new address drops the link: a playing song is no longer known, and the player shows
    // idle, announced once.
    void newAddressWhilePlayingGoesIdleOnce()
    {
        // A second machine at another address. The test stops if it cannot be made.
        const auto secondMachine = m_rig->anotherMachine();
        QVERIFY(secondMachine);
        msim::Machine &second = *secondMachine;
        QSignalSpy player(m_rig->ctrl.get(), &KarCtrl::playerStateChanged);
        m_rig->machine->setPlayer(playing(102, 0, 0, 2));
        QTRY_COMPARE(player.count(), 1);

        // Switching address drops the playing song at once, synchronously: the idle change is
        // counted right after the call.
        m_rig->ctrl->setKarIp(QString::fromStdString(second.address()));
        QCOMPARE(player.count(), 2);
        QCOMPARE(player.last().at(0).value<KarCtrl::PlayerState>(), KarCtrl::Idle);
        QVERIFY(m_rig->waitForState(KarCtrl::ok));
        // Going back to the first machine while already idle must not announce Idle again, so the
        // count stays at 2.
        m_rig->ctrl->setKarIp(m_rig->machineAddress());
        QVERIFY(m_rig->waitForState(KarCtrl::ok));
        QCOMPARE(player.count(), 2);
    }

private:
    // Each case's call and the exact lines the machine receives for it; prepare runs first.
    void checkLines(const std::vector<OperationCase> &cases, const std::function<bool()> &prepare = {})
    {
        // Cases run in order on the same controller, and prepare runs before each when given. An
        // empty prepare is skipped by the !prepare test.
        for (const OperationCase &c : cases) {
            QVERIFY2(!prepare || prepare(), c.name);
            // The log is cleared after prepare, so lines sent while preparing never count toward a
            // case.
            m_rig->machine->clearLog();
            c.call(*m_rig->ctrl);
            const QString received = m_rig->received();
            // Both the expected and the received lines go through joined. On a mismatch, the
            // message shows the case name and what actually arrived.
            QVERIFY2(received == joined(c.lines), qPrintable(QString::fromLatin1(c.name) + QStringLiteral(": ") + received));
        }
    }

    // Owned by the test and remade in init for every test function.
    std::unique_ptr<KarCtrlRig> m_rig;
    std::unique_ptr<QAbstractItemModelTester> m_reserveTester;
    std::unique_ptr<QAbstractItemModelTester> m_fullTester;
};

int main(int argc, char **argv)
{
    // The value from isolateHome is kept for the whole run.
    const auto home = qimapptest::isolateHome();
    // Set before QApplication and before any controller is made. Tests that change the layouts set
    // them back to this value.
    setenv("QIM_KEYBOARD_LAYOUTS", "us,ru", 1);
    QApplication app(argc, argv);
    // Registered before any test, so that spied signal values such as KarCtrl::PlayerState can be
    // read back with value<>().
    registerMetaTypes();
    KarCtrlOperationsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_karctrl_operations.moc"
