import QtQuick 2.4
import QtQuick.Controls 1.3
import QtTest 1.1
import Velmora 1.0
import "qrc:/qml/qimmanager"

// How a search row becomes current, and what the operator has of it then: the options it plays
// with (the melody level of the settings, whatever way it was reached) and the whole grown row
// with its controls in sight. The search area has the size the first-start window (1000 × 560)
// gives it.
TestCase {
    id: test
    name: "SearchCurrent"
    width: 1000
    height: 560
    when: windowShown
    visible: true

    // ---- Stand-ins for what Main and the core provide ----

    // The controller with the settings' "Melody volume: Normal" loaded.
    QtObject {
        id: karctrl
        property var calls: []
        property int volume: 2
        signal searchResultChanged(int available, int total)

        function search(text, flags) {
            calls.push({ name: "search", text: text, flags: flags })
        }
        function playOrReserv(num, songopts, lineCount) {
            calls.push({ name: "playOrReserv", args: [num, songopts, lineCount] })
        }
        function reserv(num, key, tempo, melody, lineCount) {
            calls.push({ name: "reserv", args: [num, key, tempo, melody, lineCount] })
        }
        function named(name) {
            return calls.filter(function(c) { return c.name === name })
        }
    }

    QtObject {
        id: filter
        signal commentChanged(int songNumber, string value)
        signal favouriteChanged()
    }

    QtObject {
        id: favourite
        property bool selected: false
        property bool detailsMode: false
        function isFavourite(num) { return false }
        function toggle(num, opts) {}
    }

    Loader {
        id: colorTheme
        property string currentThemeName: "white"
        source: "qrc:/qml/qimmanager/WhiteTheme.qml"
    }

    CustomComboBoxStyle { id: customComboBoxStyle }

    HintPopup { id: hintPopup }

    // The real list model announces a new result by a reset; the stand-in lets the test say so.
    ListModel {
        id: fullModel
        signal modelAboutToBeReset()
    }

    // A SongModelItem without the song database. Like the real one, the item a result makes for
    // a row starts with every option at 0 (melody "Mute").
    Component {
        id: itemMaker

        QtObject {
            property int num: 0
            property int key: 0
            property int tempo: 0
            property int melody: 0
            property int lineCount: 0
            readonly property int value: (tempo & 0xFF) | ((key & 0xFF) << 8)
                                         | ((melody & 0xFF) << 16)

            function resetValue() { key = 0; tempo = 0; melody = 0; lineCount = 0 }
            function tempoUp() { ++tempo }
            function tempoDown() { --tempo }
            function toneUp() { ++key }
            function toneDown() { --key }
            function melodyUp() { ++melody }
            function melodyDown() { --melody }
            function nextLineCountValue() { lineCount = Math.min(lineCount + 2, 4) }
            function prevLineCountValue() { lineCount = Math.max(lineCount - 2, 0) }
            function showLineCountParameter() { return false }
            function tempoText() { return "tempo " + tempo }
            function toneText() { return "key " + key }
            function melodyText() { return "melody " + melody }
            function lineCountText() { return "lines " + lineCount }
        }
    }

    // The search area as the first-start window lays it out.
    Component {
        id: areaMaker
        FilterSimple { width: 650; height: 272 }
    }

    // ---- Helpers ----

    function part(area, objectName) {
        var found = findChild(area, objectName)
        verify(found !== null, objectName + " exists")
        return found
    }

    // A result as the real model brings it: new rows with new items.
    function fillResult(count, firstNumber) {
        for (var i = 0; i < count; ++i) {
            var num = firstNumber + i
            fullModel.append({ num: num, type: MEDIA_TYPE_MIDI, title: "Title " + num,
                               artist: "Artist " + num, bvocal: 0, duration: 180,
                               opts: itemMaker.createObject(test, { num: num }) })
        }
    }

    // A search after the first: the list hears of the reset before it and of the result after.
    function newResult(count, firstNumber) {
        fullModel.modelAboutToBeReset()
        fullModel.clear()
        fillResult(count, firstNumber)
        karctrl.searchResultChanged(count, 1000)
    }

    // The area at start: empty, then the first result arrives, and the view makes its first row
    // current by itself.
    function startArea(rows) {
        fullModel.clear()
        var area = createTemporaryObject(areaMaker, test)
        verify(area !== null)
        fillResult(rows, 1001)
        var list = part(area, "songList")
        tryCompare(list, "currentIndex", 0)
        part(area, "searchField").forceActiveFocus()
        return area
    }

    function pressRow(area, index) {
        var list = part(area, "songList")
        list.forceLayout()
        var row = list.itemAtIndex(index)
        verify(row !== null, "row " + index + " is made")
        mouseClick(row, 300, 10)
    }

    // Where the item lies in the list's own coordinates.
    function rectIn(list, item) {
        var topLeft = item.mapToItem(list, 0, 0)
        return { top: topLeft.y, bottom: topLeft.y + item.height }
    }

    function init() {
        karctrl.calls = []
        karctrl.volume = 2
    }

    // ---- The options a current row starts from ----

    // Every way a row becomes current leaves the row reached (and the row left, where there is
    // one) at the default options: nothing shifted, the melody at the settings' level. The
    // options the operator stepped on the row left go too, as with a press.
    function test_currentRowStartsFromTheSettings_data() {
        return [
            { tag: "first row at start", how: "start", current: 0, left: -1 },
            { tag: "press", how: "press", current: 3, left: 0 },
            { tag: "down", how: "down", current: 1, left: 0 },
            { tag: "up", how: "up", current: 1, left: 2 },
            { tag: "kept across a new result", how: "result", current: 2, left: -1 }
        ]
    }
    function test_currentRowStartsFromTheSettings(data) {
        var area = startArea(20)
        var list = part(area, "songList")
        if (data.how === "up" || data.how === "result") {
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
        }
        // The operator stepped the options of the row current before the move.
        var before = list.currentItem.opts
        if (data.how !== "start") {
            before.tempoUp()
            before.toneDown()
            before.melodyDown()
        }

        if (data.how === "press")
            pressRow(area, 3)
        else if (data.how === "down")
            keyClick(Qt.Key_Down)
        else if (data.how === "up")
            keyClick(Qt.Key_Up)
        else if (data.how === "result")
            newResult(20, 5001)

        compare(list.currentIndex, data.current)
        var reached = list.currentItem.opts
        if (data.how !== "start" && data.how !== "result")
            verify(reached !== before, "another row is current")
        compare([reached.key, reached.tempo, reached.melody, reached.lineCount], [0, 0, 2, 0],
                "the row reached starts from the defaults")
        if (data.left >= 0) {
            compare(before.num, 1001 + data.left)
            compare([before.key, before.tempo, before.melody], [0, 0, 2], "the row left too")
        }
        // What the selected row shows is what it plays.
        var melodyField = part(area, "melodyField")
        tryCompare(melodyField, "value", "melody 2")
        verify(melodyField.visible)
        keyClick(Qt.Key_Return)
        compare(karctrl.named("playOrReserv").map(function(c) { return c.args }),
                [[reached.num, 0x020000, 0]])
    }

    // Pressing the row that is current already keeps what the operator set on it.
    function test_pressOnTheCurrentRowKeepsItsOptions() {
        var area = startArea(5)
        var list = part(area, "songList")
        pressRow(area, 1)
        var opts = list.currentItem.opts
        opts.tempoUp()
        opts.melodyUp()
        pressRow(area, 1)
        compare([opts.tempo, opts.melody], [1, 3])
        keyClick(Qt.Key_Return)
        compare(karctrl.named("playOrReserv").map(function(c) { return c.args }),
                [[1002, 0x030001, 0]])
    }

    // ---- The selected row in sight ----

    // After every move the whole selected row, grown to show its play button and option bar,
    // lies inside the list, at the next frame: stepping down through a long result, back up,
    // and pressing a row the list's lower edge cuts.
    function test_selectedRowStaysInSight_data() {
        return [
            { tag: "down", keys: [Qt.Key_Down], repeat: 30 },
            { tag: "down then up", keys: [Qt.Key_Down, Qt.Key_Up], repeat: 30 },
            { tag: "press on a cut row", keys: [], repeat: 0 }
        ]
    }
    function test_selectedRowStaysInSight(data) {
        var area = startArea(100)
        var list = part(area, "songList")
        var grown = Math.round(scalingFactor * 56)
        waitForRendering(list)
        var moves = []
        for (var k = 0; k < data.keys.length; ++k) {
            for (var n = 0; n < data.repeat; ++n)
                moves.push(data.keys[k])
        }
        if (moves.length === 0) {
            // Scrolled by half a row, the list's lower edge cuts a row across its song line.
            list.contentY = 13
            list.forceLayout()
            var cut = 1
            while (rectIn(list, list.itemAtIndex(cut)).bottom <= list.height)
                ++cut
            verify(rectIn(list, list.itemAtIndex(cut)).top < list.height - 10)
            moves.push(cut)
        }
        for (var m = 0; m < moves.length; ++m) {
            if (data.keys.length > 0)
                keyClick(moves[m])
            else
                pressRow(area, moves[m])
            waitForRendering(list)
            var row = list.currentItem
            compare(row.height, grown, "move " + m + ": the current row shows the selection")
            var parts = { "the row": row, "its play button": part(area, "playButton"),
                          "its option bar": part(area, "tempoField").parent }
            for (var name in parts) {
                var rect = rectIn(list, parts[name])
                verify(rect.top >= 0 && rect.bottom <= list.height,
                       "move " + m + " to row " + list.currentIndex + ": " + name + " lies at "
                       + rect.top + ".." + rect.bottom + " of 0.." + list.height)
            }
        }
    }
}
