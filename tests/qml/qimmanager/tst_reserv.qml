import QtQuick 2.4
import QtTest 1.1
import Velmora 1.0
import "qrc:/qml/qimmanager"
import "qrc:/qml/qimmanager/comments.js" as Comments

// The reservation section: every change is a command to the controller, sent in the order the
// machine must apply it; the rows and the total time follow what the controller reports.
TestCase {
    id: test
    name: "Reserv"
    width: 1000
    height: 600
    when: windowShown
    visible: true

    // The controller as the section sees it: each command is logged as "name(arg,...)".
    QtObject {
        id: karctrl
        property var calls: []
        property int totalReserveListDuration: 0
        property int volume: 2
        function log(name, args) {
            calls.push(name + "(" + Array.prototype.slice.call(args).join(",") + ")")
        }
        function reserv(num, key, tempo, melody, lineCount) { log("reserv", arguments) }
        function priorityReserv(num, key, tempo, melody, lineCount) { log("priorityReserv", arguments) }
        function reservMoveUp(pos) { log("reservMoveUp", arguments) }
        function reservMoveDown(pos) { log("reservMoveDown", arguments) }
        function reservRemove(pos) { log("reservRemove", arguments) }
        function reservClear() { log("reservClear", arguments) }
        function modifyReserveTempo(pos, v) { log("modifyReserveTempo", arguments) }
        function modifyReserveKey(pos, v) { log("modifyReserveKey", arguments) }
        function modifyReserveMelody(pos, v) { log("modifyReserveMelody", arguments) }
        function modifyReserveLineCount(pos, v) { log("modifyReserveLineCount", arguments) }
    }

    Component {
        id: spyComponent
        SignalSpy { }
    }

    FakeSettings {
        id: karsettings
    }

    ListModel { id: reservModel }

    // The song item the rows carry: options that step within the machine's ranges.
    Component {
        id: songItem
        QtObject {
            property int num: 0
            property int key: 0
            property int tempo: 0
            property int melody: 1
            property int lineCount: 0
            property int value: tempo | (key << 8) | (melody << 16)
            function resetValue() { key = 0; tempo = 0; melody = 1 }
            function tempoUp() { tempo = Math.min(7, tempo + 1) }
            function tempoDown() { tempo = Math.max(-7, tempo - 1) }
            function toneUp() { key = Math.min(6, key + 1) }
            function toneDown() { key = Math.max(-6, key - 1) }
            function melodyUp() { melody = Math.min(3, melody + 1) }
            function melodyDown() { melody = Math.max(0, melody - 1) }
            function nextLineCountValue() { lineCount = (lineCount + 2) % 6 }
            function prevLineCountValue() { lineCount = (lineCount + 4) % 6 }
            function showLineCountParameter() { return false }
            function tempoText() { return "tempo " + tempo }
            function toneText() { return "key " + key }
            function melodyText() { return "melody " + melody }
            function lineCountText() { return "lines " + lineCount }
        }
    }

    Rectangle {
        id: filter
        signal commentChanged(int songNumber, string value)
        signal favouriteChanged()
    }
    QtObject { id: topsongs; property bool selected: true }
    QtObject {
        id: favourite
        property bool selected: true
        property bool detailsMode: false
        function isFavourite(num) { return false }
        function toggle(num, opts) { }
    }
    QtObject { id: blacklist; property bool selected: true }
    QtObject { id: mainFiter; property bool selected: true }
    Loader {
        id: colorTheme
        property string currentThemeName: "white"
        source: "qrc:/qml/qimmanager/WhiteTheme.qml"
    }
    HintPopup { id: hintPopup }

    Component {
        id: reservComponent
        Reserv { width: 900 }
    }

    // Stand-ins for rows dragged in: one of this list (the song in the drag's map with its
    // row), one from another list (the song on the dragged item).
    Item {
        id: ownRowDrag
        width: 1
        height: 1
        Drag.keys: ["opts", "sourceIndex"]
    }
    Item {
        id: foreignDrag
        property var opts: null
        width: 1
        height: 1
        Drag.keys: ["opts"]
    }

    readonly property int rowHeight: Math.round(scalingFactor * 26)

    function song(num) {
        return songItem.createObject(test, { num: num, key: 1, tempo: -2, melody: 3, lineCount: 2 })
    }

    // Rows numbered 101, 102, ... unless numbers are given.
    function fill(count, numbers) {
        reservModel.clear()
        for (var i = 0; i < count; ++i) {
            var num = numbers ? numbers[i] : 101 + i
            reservModel.append({ num: num, type: 2, title: "Title " + num, artist: "Artist " + num,
                                 bvocal: false, duration: 180, opts: song(num) })
        }
    }

    function makeReserv(rows) {
        fill(rows)
        var r = createTemporaryObject(reservComponent, test)
        verify(r !== null)
        r.height = 400
        karctrl.calls = []
        return r
    }

    function listOf(r) {
        return findChild(r, "reservList")
    }

    function rowOf(r, index) {
        var list = listOf(r)
        list.forceLayout()
        var row = list.itemAtIndex(index)
        verify(row !== null, "row " + index)
        return row
    }

    function pressRow(r, index) {
        mouseClick(rowOf(r, index), 200, rowHeight / 2)
    }

    function rowPoint(r, index) {
        return rowOf(r, index).mapToItem(test, 40, rowHeight / 2)
    }

    function belowLastRowPoint(r) {
        var list = listOf(r)
        return list.mapToItem(test, 40, list.height - 5)
    }

    function dragTo(dragItem, point) {
        dragItem.x = point.x
        dragItem.y = point.y
        dragItem.Drag.active = true
    }

    // Moves of an active drag reach the drop area through the event queue.
    function moveDrag(dragItem, point) {
        dragItem.x = point.x
        dragItem.y = point.y
        wait(0)
    }

    function compareCalls(expected) {
        compare(JSON.stringify(karctrl.calls), JSON.stringify(expected))
    }

    function init() {
        karctrl.calls = []
        karctrl.totalReserveListDuration = 0
        karsettings.store = {}
        topsongs.selected = favourite.selected = blacklist.selected = mainFiter.selected = true
    }

    function cleanup() {
        ownRowDrag.Drag.active = false
        foreignDrag.Drag.active = false
    }

    // Moving a row of the list by dropping it on another row (dst -1: below the last row).
    function test_songMove_data() {
        var requeue = "reserv(102,1,-2,3,2)"
        return [
            { tag: "onto itself", rows: 5, src: 2, dst: 2, calls: [], current: -1 },
            { tag: "one-row list", rows: 1, src: 0, dst: -1, calls: [], current: -1 },
            { tag: "0 onto 3 of five", rows: 5, src: 0, dst: 3, current: 3,
              calls: ["reservMoveDown(0)", "reservMoveDown(1)", "reservMoveDown(2)"] },
            { tag: "3 onto 0 of five", rows: 5, src: 3, dst: 0, current: 0,
              calls: ["reservMoveUp(3)", "reservMoveUp(2)", "reservMoveUp(1)"] },
            { tag: "next row down", rows: 5, src: 1, dst: 2, current: 2, calls: ["reservMoveDown(1)"] },
            { tag: "below the last row", rows: 5, src: 1, dst: -1, current: 4,
              calls: ["reservRemove(1)", requeue] }
        ]
    }
    function test_songMove(data) {
        var r = makeReserv(data.rows)
        listOf(r).currentIndex = -1
        r.songMove(data.src, reservModel.get(data.src).opts, data.dst)
        compareCalls(data.calls)
        compare(listOf(r).currentIndex, data.current)
    }

    // Inserting a song from another list before a row (index -1: below the last row).
    function test_dropAt_data() {
        var s = "(900,1,-2,3,2)"
        return [
            { tag: "row 1 of six", rows: 6, index: 1,
              calls: ["priorityReserv" + s, "reservMoveDown(0)"] },
            { tag: "row 0 of six", rows: 6, index: 0, calls: ["priorityReserv" + s] },
            { tag: "row 2 of six", rows: 6, index: 2,
              calls: ["priorityReserv" + s, "reservMoveDown(0)", "reservMoveDown(1)"] },
            { tag: "row 3 of six (the middle)", rows: 6, index: 3,
              calls: ["reserv" + s, "reservMoveUp(6)", "reservMoveUp(5)", "reservMoveUp(4)"] },
            { tag: "row 4 of six", rows: 6, index: 4,
              calls: ["reserv" + s, "reservMoveUp(6)", "reservMoveUp(5)"] },
            { tag: "row 5 of six", rows: 6, index: 5, calls: ["reserv" + s, "reservMoveUp(6)"] },
            { tag: "below the last row", rows: 6, index: -1, calls: ["reserv" + s] },
            { tag: "empty list", rows: 0, index: -1, calls: ["reserv" + s] },
            { tag: "index left over from a longer list", rows: 2, index: 5, calls: ["reserv" + s] }
        ]
    }
    function test_dropAt(data) {
        var r = makeReserv(data.rows)
        r.dropAt(data.index, song(900))
        compareCalls(data.calls)
    }

    // The top list's songs carry plain options and no line count.
    function test_dropAtWithoutLineCount() {
        var r = makeReserv(6)
        r.dropAt(1, { num: 777, key: 0, tempo: 0, melody: 0 })
        compareCalls(["priorityReserv(777,0,0,0,0)", "reservMoveDown(0)"])
    }

    // The whole way from a drop on the list to the commands, the row found from the position.
    function test_dropOnList_data() {
        return [
            { tag: "own row 0 onto row 3 of five", rows: 5, src: 0, target: 3,
              calls: ["reservMoveDown(0)", "reservMoveDown(1)", "reservMoveDown(2)"] },
            { tag: "own row 3 onto row 0 of five", rows: 5, src: 3, target: 0,
              calls: ["reservMoveUp(3)", "reservMoveUp(2)", "reservMoveUp(1)"] },
            { tag: "own row onto itself", rows: 5, src: 2, target: 2, calls: [] },
            { tag: "own row below the last", rows: 5, src: 0, target: -1,
              calls: ["reservRemove(0)", "reserv(101,1,-2,3,2)"] },
            { tag: "search result onto row 1 of six", rows: 6, target: 1,
              calls: ["priorityReserv(900,1,-2,3,2)", "reservMoveDown(0)"] },
            { tag: "search result onto row 4 of six", rows: 6, target: 4,
              calls: ["reserv(900,1,-2,3,2)", "reservMoveUp(6)", "reservMoveUp(5)"] },
            { tag: "search result below the last of six", rows: 6, target: -1,
              calls: ["reserv(900,1,-2,3,2)"] },
            { tag: "own row of a scrolled list", rows: 30, scrolled: true, src: 29, target: 27,
              calls: ["reservMoveUp(29)", "reservMoveUp(28)"] }
        ]
    }
    function test_dropOnList(data) {
        var r = makeReserv(data.rows)
        if (data.scrolled) {
            listOf(r).positionViewAtEnd()
            verify(listOf(r).contentY > 0)
        }
        var dragItem = foreignDrag
        if (data.src !== undefined) {
            dragItem = ownRowDrag
            dragItem.Drag.mimeData = { "opts": reservModel.get(data.src).opts, "sourceIndex": data.src }
        } else {
            foreignDrag.opts = song(900)
        }
        dragTo(dragItem, data.target < 0 ? belowLastRowPoint(r) : rowPoint(r, data.target))
        compare(r.highlightIndex, data.target)
        dragItem.Drag.drop()
        compareCalls(data.calls)
    }

    // A drag whose song has no real number must not reserve song 0.
    function test_dropWithoutSongNumberIsRefused() {
        var r = makeReserv(3)
        foreignDrag.opts = { title: "no number" }
        dragTo(foreignDrag, rowPoint(r, 1))
        foreignDrag.Drag.drop()
        compareCalls([])
    }

    function test_insertMarkerFollowsTheDrag() {
        var r = makeReserv(4)
        foreignDrag.opts = song(900)
        function shownMarkers() {
            var shown = []
            for (var i = 0; i < 4; ++i) {
                var marker = findChild(rowOf(r, i), "insertMarker")
                verify(Qt.colorEqual(marker.color, "lightblue"))
                if (marker.visible)
                    shown.push(i)
            }
            return JSON.stringify(shown)
        }
        compare(shownMarkers(), "[]")
        dragTo(foreignDrag, rowPoint(r, 2))
        compare(shownMarkers(), "[2]")
        moveDrag(foreignDrag, rowPoint(r, 0))
        compare(shownMarkers(), "[0]")
        moveDrag(foreignDrag, belowLastRowPoint(r))
        compare(r.highlightIndex, -1)
        compare(shownMarkers(), "[]")
        moveDrag(foreignDrag, rowPoint(r, 1))
        compare(shownMarkers(), "[1]")
        foreignDrag.Drag.cancel()
        compare(shownMarkers(), "[]")
        compareCalls([])
    }

    // A press selects the row, takes the selection from every other list and turns a drag on
    // the rows into drag-and-drop.
    function test_pressSelectsRow() {
        var r = makeReserv(4)
        var list = listOf(r)
        // The scroll view makes the list flickable only on touch screens.
        list.interactive = true
        verify(!r.selected)
        var taken = createTemporaryObject(spyComponent, test, { target: r, signalName: "selectionTaken" })
        pressRow(r, 2)
        verify(r.selected)
        compare(taken.count, 1)
        compare(list.currentIndex, 2)
        verify(!list.interactive)
        compare(rowOf(r, 2).height, Math.round(scalingFactor * 56))
        compare(rowOf(r, 1).height, rowHeight)
        verify(findChild(rowOf(r, 2), "upButton").visible)
        verify(!findChild(rowOf(r, 1), "upButton").visible)
        r.selected = false
        compare(rowOf(r, 2).height, rowHeight)
        compareCalls([])
    }

    function test_rowButtons_data() {
        return [
            { tag: "up on the first row", rows: 5, row: 0, button: "upButton", calls: [], current: 0 },
            { tag: "up", rows: 5, row: 2, button: "upButton", calls: ["reservMoveUp(2)"], current: 1 },
            { tag: "down", rows: 5, row: 1, button: "downButton", calls: ["reservMoveDown(1)"], current: 2 },
            { tag: "down on the last row", rows: 5, row: 4, button: "downButton",
              calls: ["reservMoveDown(4)"], current: 4 },
            { tag: "remove", rows: 5, row: 3, button: "removeButton", calls: ["reservRemove(3)"], current: 3 }
        ]
    }
    function test_rowButtons(data) {
        var r = makeReserv(data.rows)
        pressRow(r, data.row)
        mouseClick(findChild(rowOf(r, data.row), data.button))
        compareCalls(data.calls)
        compare(listOf(r).currentIndex, data.current)
    }

    function test_clearList() {
        var r = makeReserv(2)
        mouseClick(findChild(r, "clearButton"))
        compareCalls(["reservClear()"])
    }

    // Each step of the option bar changes the row's item first and sends the new value for the
    // current row.
    function test_optionEdits_data() {
        return [
            { tag: "tempo up", field: "tempoField", plus: true, call: "modifyReserveTempo(2,-1)" },
            { tag: "tempo down", field: "tempoField", plus: false, call: "modifyReserveTempo(2,-3)" },
            { tag: "key up", field: "keyField", plus: true, call: "modifyReserveKey(2,2)" },
            { tag: "key down", field: "keyField", plus: false, call: "modifyReserveKey(2,0)" },
            { tag: "melody down", field: "melodyField", plus: false, call: "modifyReserveMelody(2,2)" },
            { tag: "line count up", field: "lineCountField", plus: true, call: "modifyReserveLineCount(2,4)" },
            { tag: "line count down", field: "lineCountField", plus: false, call: "modifyReserveLineCount(2,0)" }
        ]
    }
    function test_optionEdits(data) {
        var r = makeReserv(4)
        pressRow(r, 2)
        var field = findChild(findChild(rowOf(r, 2), "optionBar"), data.field)
        verify(field.visible)
        var margin = Math.round(scalingFactor * 4)
        mouseClick(field, data.plus ? field.width - margin - 4 : margin + 4, field.height / 2)
        compareCalls([data.call])
    }

    function test_totalTime_data() {
        return [
            { tag: "three songs of 180 s", rows: 3, total: 540, text: "Total duration: 00:09:30", shown: true },
            { tag: "one song of 200 s", rows: 1, total: 200, text: "Total duration: 00:03:20", shown: true },
            { tag: "over an hour", rows: 4, total: 7195, text: "Total duration: 02:00:35", shown: true },
            { tag: "a day wraps", rows: 2, total: 86395, text: "Total duration: 00:00:15", shown: true },
            { tag: "empty list", rows: 0, total: 0, shown: false }
        ]
    }
    function test_totalTime(data) {
        var r = makeReserv(data.rows)
        var text = findChild(r, "totalTime")
        karctrl.totalReserveListDuration = 1
        verify(text.visible)
        karctrl.totalReserveListDuration = data.total
        compare(text.visible, data.shown)
        if (data.text)
            compare(text.text, data.text)
    }

    function test_totalTimeAtCreation_data() {
        return [
            { tag: "reported", total: 540, shown: true },
            { tag: "nothing reported", total: 0, shown: false }
        ]
    }
    function test_totalTimeAtCreation(data) {
        karctrl.totalReserveListDuration = data.total
        var r = makeReserv(3)
        var text = findChild(r, "totalTime")
        compare(text.visible, data.shown)
        compare(text.text, "Total duration: " + (data.shown ? "00:09:30" : "00:00:30"))
    }

    // The pause belongs to the number of rows, which can change while the sum stays.
    function test_totalTimeFollowsRowCount() {
        karctrl.totalReserveListDuration = 200
        var r = makeReserv(1)
        var text = findChild(r, "totalTime")
        compare(text.text, "Total duration: 00:03:20")
        reservModel.append({ num: 500, type: 1, title: "t", artist: "a", bvocal: false, duration: 0,
                             opts: song(500) })
        compare(text.text, "Total duration: 00:03:40")
    }

    // The section's own height rules; the splitter may set any height in between.
    function test_heightFromSettings_data() {
        return [
            { tag: "nothing stored", stored: undefined, expanded: true, height: 194 },
            { tag: "stored expanded", stored: true, expanded: true, height: 194 },
            { tag: "stored collapsed", stored: false, expanded: false, height: 30 },
            { tag: "stored collapsed, as the file holds it", stored: "false", expanded: false, height: 30 }
        ]
    }
    function test_heightFromSettings(data) {
        if (data.stored !== undefined)
            karsettings.store = { "reserv/sectionVisible": data.stored }
        fill(2)
        var r = reservComponent.createObject(test)
        compare(r.sectionVisible, data.expanded)
        compare(r.height, data.height)
        compare(findChild(r, "clearButton").visible, data.expanded)
        compare(listOf(r).visible, data.expanded)
        r.destroy()
        wait(0)
        compare(karsettings.store["reserv/sectionVisible"], data.expanded)
    }

    function test_collapseForgetsDraggedHeight() {
        fill(2)
        var r = reservComponent.createObject(test)
        var caption = findChild(r, "header").caption
        r.height = 420
        r.sectionHeight = 420
        mouseClick(caption)
        verify(!r.sectionVisible)
        compare(r.height, 30)
        verify(!findChild(r, "clearButton").visible)
        mouseClick(caption)
        verify(r.sectionVisible)
        compare(r.height, 194)
        r.sectionVisible = false
        r.destroy()
        wait(0)
        compare(karsettings.store["reserv/sectionVisible"], false)
    }

    function test_clearButtonNeedsRows() {
        var r = makeReserv(0)
        verify(!findChild(r, "clearButton").visible)
        fill(1)
        verify(findChild(r, "clearButton").visible)
    }

    function test_comments() {
        Comments.setComment(102, "too high")
        var r = makeReserv(0)
        fill(4, [101, 102, 103, 102])
        function shown() {
            var texts = []
            for (var i = 0; i < 4; ++i)
                texts.push(findChild(rowOf(r, i), "songLine").commentTextValue)
            return JSON.stringify(texts)
        }
        compare(shown(), JSON.stringify(["", "too high", "", "too high"]))
        filter.commentChanged(103, "duet")
        compare(shown(), JSON.stringify(["", "too high", "duet", "too high"]))
        filter.commentChanged(102, "")
        compare(shown(), JSON.stringify(["", "", "duet", ""]))
    }
}
