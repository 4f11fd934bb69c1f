// The window end to end, as an operator drives it, with the stand-in machine's log as the
// witness of what the program sent.
#include <QtTest>

#include "windowrig.h"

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

} // namespace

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
};

QIM_WINDOW_TEST_MAIN(TestWindow)
#include "test_window.moc"
