import QtQuick 2.4
import QtTest 1.1
import Velmora 1.0
import "qrc:/qml/qimmanager"

// The player bar against a stand-in controller that records every call.
TestCase {
    id: test
    name: "Player"
    width: 1100
    height: 200
    when: windowShown
    visible: true

    QtObject {
        id: karctrl
        property var calls: []
        property int reserved: 0
        property int playerState: KarCtrl.Idle
        function reservCount() { return reserved }
        function play(num, key, tempo, melody, lineCount) {
            calls.push(["play", num, key, tempo, melody, lineCount].join(" "))
        }
        function playLast() { calls.push("playLast") }
        function next() { calls.push("next") }
        function pause() { calls.push("pause") }
        function stop() { calls.push("stop") }
        function rewind() { calls.push("rewind") }
        function tempDown() { calls.push("tempDown") }
        function tempUp() { calls.push("tempUp") }
        function toneDown() { calls.push("toneDown") }
        function toneUp() { calls.push("toneUp") }
        function melodyDown() { calls.push("melodyDown") }
        function melodyUp() { calls.push("melodyUp") }
    }

    Loader {
        id: colorTheme
        property string currentThemeName: "white"
        source: "qrc:/qml/qimmanager/WhiteTheme.qml"
    }

    HintPopup {
        id: hintPopup
    }

    Loader {
        id: loader
        active: false
        sourceComponent: Component {
            Player {}
        }
    }

    // A dragged row as the song lists make it: the payload rides on the dragged item.
    Rectangle {
        id: dragged
        property var opts: null
        width: 10
        height: 10
        Drag.keys: ["opts"]
        Drag.source: dragged
    }

    // The reserve list's rows keep the song in the drag's map only.
    Rectangle {
        id: draggedReserveRow
        width: 10
        height: 10
        Drag.keys: ["opts", "sourceIndex"]
        Drag.source: draggedReserveRow
    }

    property Item player: loader.item

    function findItem(item, matches) {
        for (var i = 0; i < item.children.length; ++i) {
            var child = item.children[i]
            if (matches(child))
                return child
            var found = findItem(child, matches)
            if (found)
                return found
        }
        return null
    }

    function part(name) {
        return findChild(player, name)
    }

    function clickItem(item) {
        mouseClick(item, item.width / 2, item.height / 2)
    }

    function init() {
        karctrl.calls = []
        karctrl.reserved = 0
        karctrl.playerState = KarCtrl.Idle
        colorTheme.currentThemeName = "white"
        loader.active = true
        verify(player !== null)
        waitForRendering(player)
    }

    function cleanup() {
        loader.active = false
    }

    function test_idlePlayButtonFollowsReserveCount_data() {
        return [
            { tag: "empty list plays the last song", reserved: 0, action: "playlast", hint: "Play last", call: "playLast" },
            { tag: "one reserved song plays it", reserved: 1, action: "playreserv", hint: "Play reserved", call: "next" },
            { tag: "several reserved", reserved: 5, action: "playreserv", hint: "Play reserved", call: "next" }
        ]
    }
    function test_idlePlayButtonFollowsReserveCount(data) {
        karctrl.reserved = data.reserved
        player.onPlayerStateChanged(KarCtrl.Idle)
        var button = part("playButton")
        compare(player.action, data.action)
        compare(button.hintText, data.hint)
        compare(button.source, "images/play")
        clickItem(button)
        compare(karctrl.calls, [data.call])
    }

    function test_playButtonByPlayerState_data() {
        return [
            { tag: "playing", state: KarCtrl.Playing, theme: "white", action: "pause", hint: "Pause", image: "images/pause" },
            { tag: "paused", state: KarCtrl.Paused, theme: "white", action: "resume", hint: "Continue", image: "images/play" },
            { tag: "playing, black theme", state: KarCtrl.Playing, theme: "black", action: "pause", hint: "Pause", image: "images/pause_dark" },
            { tag: "paused, black theme", state: KarCtrl.Paused, theme: "black", action: "resume", hint: "Continue", image: "images/play_dark" }
        ]
    }
    function test_playButtonByPlayerState(data) {
        colorTheme.currentThemeName = data.theme
        player.onPlayerStateChanged(data.state)
        var button = part("playButton")
        compare(player.action, data.action)
        compare(button.hintText, data.hint)
        compare(button.source, data.image)
        compare(part("stopButton").source, data.theme === "black" ? "images/stop_dark" : "images/stop")
        // Pause and continue are the same command: the machine toggles.
        clickItem(button)
        compare(karctrl.calls, ["pause"])
    }

    function colourOf(item) {
        return String(item.color)
    }

    function test_pauseBlinksTitleUntilPlayingOrStopped_data() {
        return [
            { tag: "continued", end: KarCtrl.Playing },
            { tag: "stopped", end: KarCtrl.Idle }
        ]
    }
    function test_pauseBlinksTitleUntilPlayingOrStopped(data) {
        var red = String(colorTheme.item.redTextColor)
        var normal = String(colorTheme.item.textColor)
        var title = part("titleText")
        player.changeSong(1234, "Singer", "Song")
        player.onPlayerStateChanged(KarCtrl.Playing)
        compare(colourOf(title), normal)

        player.onPlayerStateChanged(KarCtrl.Paused)
        tryVerify(function() { return colourOf(title) === red }, 1500, "first blink is red")
        tryVerify(function() { return colourOf(title) === normal }, 1500, "then normal")
        tryVerify(function() { return colourOf(title) === red }, 1500, "then red again")

        player.onPlayerStateChanged(data.end)
        compare(colourOf(title), normal)
        wait(1200)
        compare(colourOf(title), normal)
    }

    function test_progress_data() {
        return [
            { tag: "no duration", pos: 0, duration: 0, shown: false, value: 0, max: 0, elapsed: "", remaining: "" },
            { tag: "position without duration", pos: 42, duration: 0, shown: false, value: 0, max: 0, elapsed: "", remaining: "" },
            { tag: "negative duration", pos: 42, duration: -3, shown: false, value: 0, max: 0, elapsed: "", remaining: "" },
            { tag: "one second", pos: 0, duration: 1, shown: true, value: 0, max: 1, elapsed: "00:00", remaining: "00:01" },
            { tag: "middle", pos: 65, duration: 200, shown: true, value: 65, max: 200, elapsed: "01:05", remaining: "02:15" },
            { tag: "past the end is a full bar", pos: 250, duration: 200, shown: true, value: 200, max: 200, elapsed: "04:10", remaining: "00:00" },
            { tag: "negative position", pos: -5, duration: 100, shown: true, value: 0, max: 100, elapsed: "00:00", remaining: "01:40" },
            { tag: "minutes wrap at an hour", pos: 3661, duration: 7200, shown: true, value: 3661, max: 7200, elapsed: "01:01", remaining: "58:59" }
        ]
    }
    function test_progress(data) {
        // A previous song's progress must not survive a song without duration.
        player.updatePosition(30, 300)
        player.updatePosition(data.pos, data.duration)
        var bar = part("progress")
        compare(bar.visible, data.shown)
        compare(bar.value, data.value)
        compare(bar.maximumValue, data.max)
        compare(part("elapsedText").text, data.elapsed)
        compare(part("remainingText").text, data.remaining)
    }

    function test_title_data() {
        return [
            { tag: "artist and title", num: 12345, artist: "Singer", title: "Song", text: "12345 - Song - Singer" },
            { tag: "no artist", num: 7, artist: "", title: "Song", text: "7 - Song" },
            { tag: "no title", num: 7, artist: "Singer", title: "", text: "7 - Singer" },
            { tag: "neither", num: 7, artist: "", title: "", text: "7 - " },
            { tag: "markup stays text", num: 8, artist: "<b>A</b>", title: "x & y", text: "8 - x & y - <b>A</b>" }
        ]
    }
    function test_title(data) {
        var title = part("titleText")
        player.changeSong(data.num, data.artist, data.title)
        compare(title.text, data.text)
        compare(title.textFormat, Text.PlainText)
    }

    function test_idleClearsWhatTheSongShowed() {
        player.changeSong(1, "Singer", "Song")
        player.updatePosition(10, 100)
        player.updateOptions({ tempoText: "+2", toneText: "-1", melodyText: "Loud" })
        compare(part("tempoField").value, "+2")
        compare(part("keyField").value, "-1")
        compare(part("melodyField").value, "Loud")

        player.onPlayerStateChanged(KarCtrl.Idle)
        compare(part("titleText").text, "")
        compare(part("progress").visible, false)
        compare(part("elapsedText").text, "")
        compare(part("tempoField").value, "Tempo")
        compare(part("keyField").value, "Key")
        compare(part("melodyField").value, "Melody")
    }

    function test_optionButtonsStepThePlayingSong_data() {
        return [
            { tag: "tempo down", field: "tempoField", plus: false, call: "tempDown" },
            { tag: "tempo up", field: "tempoField", plus: true, call: "tempUp" },
            { tag: "key down", field: "keyField", plus: false, call: "toneDown" },
            { tag: "key up", field: "keyField", plus: true, call: "toneUp" },
            { tag: "melody down", field: "melodyField", plus: false, call: "melodyDown" },
            { tag: "melody up", field: "melodyField", plus: true, call: "melodyUp" }
        ]
    }
    function test_optionButtonsStepThePlayingSong(data) {
        var field = part(data.field)
        var inset = 8
        mouseClick(field, data.plus ? field.width - inset : inset, field.height / 2)
        compare(karctrl.calls, [data.call])
        // The field shows only what the controller reports back.
        compare(field.value, data.field === "tempoField" ? "Tempo" : data.field === "keyField" ? "Key" : "Melody")
    }

    function test_transportButtons_data() {
        return [
            { tag: "stop", hint: "Stop", call: "stop" },
            { tag: "next", hint: "Play next", call: "next" },
            { tag: "rewind", hint: "Rewind to start", call: "rewind" }
        ]
    }
    function test_transportButtons(data) {
        var button = findItem(player, function(item) { return item.hintText === data.hint })
        verify(button !== null, data.hint)
        clickItem(button)
        compare(karctrl.calls, [data.call])
    }

    function test_dropPlaysTheSong_data() {
        return [
            { tag: "idle", state: KarCtrl.Idle,
              opts: { num: 4321, key: -2, tempo: 3, melody: 1, lineCount: 4 }, calls: ["play 4321 -2 3 1 4"] },
            { tag: "while playing stops first", state: KarCtrl.Playing,
              opts: { num: 4321, key: 5, tempo: -7, melody: 0, lineCount: 2 }, calls: ["stop", "play 4321 5 -7 0 2"] },
            { tag: "paused is not stopped", state: KarCtrl.Paused,
              opts: { num: 77, key: 0, tempo: 0, melody: 3, lineCount: 0 }, calls: ["play 77 0 0 3 0"] },
            { tag: "top list has no line count", state: KarCtrl.Idle,
              opts: { num: 100, key: 0, tempo: 0, melody: 0 }, calls: ["play 100 0 0 0 0"] }
        ]
    }
    function dropAt(source, x, y) {
        source.x = x
        source.y = y
        source.Drag.active = true
        source.Drag.drop()
        source.Drag.active = false
    }

    function dropOnPlayer(source) {
        var centre = player.mapToItem(test, player.width / 2, player.height / 2)
        dropAt(source, centre.x, centre.y)
    }

    function test_dropPlaysTheSong(data) {
        karctrl.playerState = data.state
        dragged.opts = data.opts
        dropOnPlayer(dragged)
        compare(karctrl.calls, data.calls)
    }

    function test_dropOfAReserveRow() {
        karctrl.playerState = KarCtrl.Playing
        draggedReserveRow.Drag.mimeData = { "opts": { num: 555, key: 1, tempo: 2, melody: 3, lineCount: 4 }, "sourceIndex": 2 }
        dropOnPlayer(draggedReserveRow)
        compare(karctrl.calls, ["stop", "play 555 1 2 3 4"])
    }

    function test_dropThatPlaysNothing_data() {
        return [
            { tag: "no song", opts: null, inside: true },
            { tag: "no number", opts: { key: 1, tempo: 0, melody: 0 }, inside: true },
            { tag: "number zero", opts: { num: 0, key: 0, tempo: 0, melody: 0 }, inside: true },
            { tag: "number not a number", opts: { num: "abc", key: 0, tempo: 0, melody: 0 }, inside: true },
            { tag: "outside the bar", opts: { num: 1, key: 0, tempo: 0, melody: 0, lineCount: 0 }, inside: false }
        ]
    }
    function test_dropThatPlaysNothing(data) {
        karctrl.playerState = KarCtrl.Playing
        dragged.opts = data.opts
        if (data.inside)
            dropOnPlayer(dragged)
        else
            dropAt(dragged, test.width - 20, test.height - 20)
        compare(karctrl.calls, [])
    }
}
