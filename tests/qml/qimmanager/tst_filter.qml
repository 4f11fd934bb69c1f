import QtQuick 2.4
import QtQuick.Controls 1.3
import QtTest 1.1
import Velmora 1.0
import "qrc:/qml/qimmanager"
import "qrc:/qml/qimmanager/comments.js" as Comments

// The search area and its rows against stand-ins for the controller, the other song lists and
// the window's bus: what is searched and when, which row is current, what a row plays, reserves,
// edits and stores.
TestCase {
    id: test
    name: "Filter"
    width: 1300
    height: 600
    when: windowShown
    visible: true

    // ---- Stand-ins for what Main and the core provide ----

    QtObject {
        id: karctrl
        property var calls: []
        property int volume: 2
        signal searchResultChanged(int available, int total)

        function search(text, flags) {
            calls.push({ name: "search", text: text, flags: flags, at: Date.now() })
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

    QtObject { id: topsongs; property bool selected: false }
    QtObject { id: blacklist; property bool selected: false }
    QtObject { id: reserv; property bool selected: false }
    QtObject { id: bgaplayer; property bool selected: false }

    QtObject {
        id: favourite
        property bool selected: false
        property bool detailsMode: false
        property var songs: []
        property var toggles: []

        function isFavourite(num) {
            return songs.indexOf(num) >= 0
        }
        function toggle(num, opts) {
            toggles.push([num, opts])
        }
    }

    Loader {
        id: colorTheme
        property string currentThemeName: "white"
        source: "qrc:/qml/qimmanager/WhiteTheme.qml"
    }

    CustomComboBoxStyle { id: customComboBoxStyle }

    HintPopup { id: hintPopup }

    // The real list model reports a new result by a reset; the stand-in lets the test announce it.
    ListModel {
        id: fullModel
        signal modelAboutToBeReset()
    }

    // A SongModelItem without the song database: same operations, texts that show the values.
    Component {
        id: itemMaker

        QtObject {
            property int num: 0
            property int key: 0
            property int tempo: 0
            property int melody: 0
            property int lineCount: 0
            property bool lineCountFixed: false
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
            function showLineCountParameter() { return lineCountFixed }
            function tempoText() { return "tempo " + tempo }
            function toneText() { return "key " + key }
            function melodyText() { return "melody " + melody }
            function lineCountText() { return "lines " + lineCount }
        }
    }

    Component {
        id: barMaker
        FilterItemBar { favourites: favourite }
    }

    Component {
        id: areaMaker
        FilterSimple { width: 1200; height: 300 }
    }

    Component {
        id: songLineMaker
        SongParametersRow { width: 1200 }
    }

    // A text item standing alone, to see a song line's part beside.
    Component {
        id: textAtMaker
        Rectangle {
            property alias label: label
            color: "white"
            Text { id: label; textFormat: Text.PlainText }
        }
    }

    // Where a vertical-centre anchor puts an item of the given height.
    Component {
        id: anchoredMaker
        Item {
            property alias inner: inner
            Item { id: inner; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    SignalSpy { id: commentSpy; target: filter; signalName: "commentChanged" }
    SignalSpy { id: takenSpy; target: mainFiter; signalName: "selectionTaken" }

    // Key presses that the search field lets through reach this item.
    Item {
        id: keyCatcher
        property int seen: 0
        width: 1250
        height: 400
        Keys.onPressed: ++seen

        FilterSimple {
            id: mainFiter
            anchors.fill: parent
        }
    }

    // ---- Helpers ----

    function part(objectName) {
        var found = findChild(mainFiter, objectName)
        verify(found !== null, objectName + " exists")
        return found
    }

    function makeItem(num, options) {
        var properties = { num: num }
        for (var name in options)
            properties[name] = options[name]
        // Rows of the list model outlive a test function, so their items do too.
        var item = itemMaker.createObject(test, properties)
        verify(item !== null)
        return item
    }

    function fillModel(count) {
        fullModel.clear()
        for (var i = 0; i < count; ++i) {
            fullModel.append({ num: 1001 + i, type: MEDIA_TYPE_MIDI,
                               title: "Title " + i, artist: "Artist " + i, bvocal: i % 2,
                               duration: 180, opts: makeItem(1001 + i, {}) })
        }
        var list = part("songList")
        list.currentIndex = -1
        list.forceLayout()
        return list
    }

    // What a row's song line shows of a part, as it draws it.
    function shownPart(row, part) {
        return findChild(row, "songLine").partText(part)
    }

    function rowAt(index) {
        var row = part("songList").itemAtIndex(index)
        verify(row !== null, "row " + index + " exists")
        return row
    }

    function barOf(row) {
        var field = null
        tryVerify(function() {
            field = findChild(row, "tempoField")
            // Until the bar's Row has laid its children out they all sit at 0, and a click
            // meant for the first button lands on the last one.
            return field !== null && field.visible && field.x > 0
        }, 3000, "the option bar of the selected row is loaded and laid out")
        // The list moves the rows below the grown one at its next frame; until then they lie
        // over the bar, as no operator ever sees them.
        waitForRendering(row)
        return field.parent
    }

    // Whether the row shows an open comment editor; the editor of a row that lost the
    // selection may still wait for its deletion, hidden.
    function editorOpen(row) {
        var field = findChild(row, "commentField")
        return field !== null && field.parent.parent.isOpen()
    }

    function pressRow(index) {
        // A row that grew or shrank moves the rows below it at the list's next layout; until
        // then they overlap, as no operator ever sees them, and a click may land on the wrong one.
        part("songList").forceLayout()
        var row = rowAt(index)
        mouseClick(row, 700, 10)
        return row
    }

    function typeIntoSearch(text) {
        var field = part("searchField")
        field.forceActiveFocus()
        for (var i = 0; i < text.length; ++i)
            keyClick(text.charAt(i))
    }

    function setCombos(field, type, genre) {
        part("fieldCombo").currentIndex = field
        part("typeCombo").currentIndex = type
        part("genreCombo").currentIndex = genre
    }

    function init() {
        setCombos(0, 0, 0)
        // Emptying the field starts the typing timer; its search must not land in this test.
        if (part("searchField").text !== "") {
            part("searchField").text = ""
            tryVerify(function() {
                return karctrl.named("search").some(function(s) { return s.text === "" })
            }, 3000, "the emptied field's search went out")
        }
        fullModel.clear()
        karctrl.calls = []
        karctrl.volume = 2
        favourite.detailsMode = false
        favourite.songs = []
        favourite.toggles = []
        commentSpy.clear()
        keyCatcher.seen = 0
        mainFiter.selected = true
    }

    // ---- Search ----

    // Searching while the combos were still being built sent flags of half-set filters.
    function test_buildingTheAreaSearchesNothing() {
        var area = createTemporaryObject(areaMaker, test)
        verify(area !== null)
        wait(300)
        compare(karctrl.named("search").length, 0)
    }

    function test_quickTypingSearchesOnceAfterTheLastKey() {
        var field = part("searchField")
        field.forceActiveFocus()
        // The typing timer restarts on each change of the text, so the pauses that count are
        // between the changes themselves, not between the ends of the key clicks around them.
        var changeTimes = []
        var noteChange = function() { changeTimes.push(Date.now()) }
        field.textChanged.connect(noteChange)
        var letters = "abcde"
        for (var i = 0; i < letters.length; ++i) {
            keyClick(letters.charAt(i))
            wait(40)
        }
        tryVerify(function() {
            return karctrl.named("search").some(function(s) { return s.text === "abcde" })
        }, 2000)
        wait(400)
        field.textChanged.disconnect(noteChange)
        compare(changeTimes.length, letters.length)
        // A busy machine may stretch a 40-ms pause past the timer; only such a pause may let an
        // early search out. A coarse timer may fire up to 5 % early: 237 ms.
        var timerFloor = 230
        var pauses = 0
        for (var k = 1; k < changeTimes.length; ++k) {
            if (changeTimes[k] - changeTimes[k - 1] >= timerFloor)
                ++pauses
        }
        var searches = karctrl.named("search")
        verify(searches.length <= pauses + 1, "one search for the five letters")
        var last = searches[searches.length - 1]
        compare(last.text, "abcde")
        compare(last.flags, 0x3FFFF)
        verify(last.at - changeTimes[changeTimes.length - 1] >= timerFloor,
               "waited for the pause after the last key")
    }

    function test_filtersMakeTheFlags_data() {
        return [
            { tag: "all at the first entry", field: 0, type: 0, genre: 0, flags: 0x3FFFF },
            { tag: "singer, LIVE only, rock", field: 3, type: 2, genre: 8, flags: 0x14100 },
            { tag: "text, MIDI only, retro", field: 4, type: 1, genre: 10, flags: 0x21400 },
            { tag: "title, both types, children", field: 2, type: 0, genre: 1, flags: 0x3A002 },
            { tag: "title and singer, all genres", field: 1, type: 0, genre: 0, flags: 0x3EFFF }
        ]
    }
    function test_filtersMakeTheFlags(data) {
        setCombos(data.field, data.type, data.genre)
        karctrl.calls = []
        typeIntoSearch("x")
        tryVerify(function() { return karctrl.named("search").length === 1 }, 2000)
        compare(karctrl.named("search")[0].flags, data.flags)
        compare(karctrl.named("search")[0].text, "x")
    }

    function test_comboChangeSearchesAtOnce_data() {
        return [
            { tag: "search field", combo: "fieldCombo", presses: 3, flags: 0x34FFF },
            { tag: "type", combo: "typeCombo", presses: 1, flags: 0x2FFFF },
            { tag: "genre", combo: "genreCombo", presses: 5, flags: 0x3F020 }
        ]
    }
    function test_comboChangeSearchesAtOnce(data) {
        part("searchField").text = "love"
        karctrl.calls = []
        var combo = part(data.combo)
        combo.forceActiveFocus()
        for (var i = 1; i <= data.presses; ++i) {
            keyClick(Qt.Key_Down)
            compare(karctrl.named("search").length, i, "searched without waiting")
        }
        var last = karctrl.named("search")[data.presses - 1]
        compare(last.text, "love")
        compare(last.flags, data.flags)
        wait(400)
        compare(karctrl.named("search").length, data.presses,
                "the typed text is not searched again")
    }

    // ---- Keys in the search field ----

    function test_returnPlaysTheCurrentRowOnly_data() {
        return [
            { tag: "empty list", rows: 0, current: -1, played: [] },
            { tag: "no current row", rows: 3, current: -1, played: [] },
            { tag: "current row", rows: 3, current: 1, played: [[1002, 0x20000, 0]] }
        ]
    }
    function test_returnPlaysTheCurrentRowOnly(data) {
        var list = fillModel(data.rows)
        list.currentIndex = data.current
        if (data.current >= 0)
            rowAt(data.current).opts.melody = 2
        part("searchField").forceActiveFocus()
        keyClick(Qt.Key_Return)
        var played = karctrl.named("playOrReserv").map(function(c) { return c.args })
        compare(played, data.played)
    }

    function test_upAndDownMoveTheCurrentRowAndStopThere() {
        var list = fillModel(3)
        part("searchField").forceActiveFocus()
        var steps = [[Qt.Key_Down, 0], [Qt.Key_Down, 1], [Qt.Key_Down, 2], [Qt.Key_Down, 2],
                     [Qt.Key_Up, 1], [Qt.Key_Up, 0], [Qt.Key_Up, 0]]
        for (var i = 0; i < steps.length; ++i) {
            keyClick(steps[i][0])
            compare(list.currentIndex, steps[i][1], "after step " + i)
        }
        compare(keyCatcher.seen, 0, "the arrows went no further than the search field")
    }

    function test_focusOnTheSearchAreaGoesToTheTextField() {
        keyCatcher.forceActiveFocus()
        mainFiter.forceActiveFocus()
        verify(part("searchField").activeFocus)
    }

    // ---- Rows of the list ----

    function test_pressingAnotherRowResetsBothRows() {
        fillModel(3)
        karctrl.volume = 3
        var first = rowAt(0).opts
        var second = rowAt(1).opts
        var third = rowAt(2).opts
        first.tempo = 4; first.key = -2; first.lineCount = 2
        second.tempo = 5; second.key = 3; second.lineCount = 4
        third.tempo = 6

        pressRow(0)
        compare([first.tempo, first.key, first.lineCount, first.melody], [0, 0, 0, 3])
        compare([second.tempo, second.key, second.lineCount], [5, 3, 4], "other rows untouched")

        first.tempo = 7
        pressRow(0)
        compare(first.tempo, 7, "pressing the current row keeps its options")

        pressRow(1)
        compare([first.tempo, first.key, first.lineCount, first.melody], [0, 0, 0, 3])
        compare([second.tempo, second.key, second.lineCount, second.melody], [0, 0, 0, 3])
        compare(third.tempo, 6, "a row not involved keeps its options")
    }

    // The window clears the other lists (its own tests hold the rule); the list says it took
    // the selection, once per press.
    function test_pressingARowTakesTheSelection() {
        fillModel(2)
        mainFiter.selected = false
        takenSpy.clear()
        pressRow(1)
        verify(mainFiter.selected)
        compare(takenSpy.count, 1)
    }

    function test_rowShowsSelectionOnlyWhileItsListHasIt() {
        fillModel(2)
        var row = pressRow(0)
        verify(row.selected)
        compare(row.height, Math.round(scalingFactor * 56))
        mainFiter.selected = false
        verify(!row.selected)
        compare(row.height, 26)
    }

    // Only the selected row carries the play button, the option bar and the comment editor, so
    // a new result builds rows of a song line each; the selected row has them at once.
    function test_onlyTheSelectedRowCarriesItsControls_data() {
        return [
            { tag: "no row pressed", presses: [], listSelected: true, carrying: -1 },
            { tag: "a pressed row", presses: [2], listSelected: true, carrying: 2 },
            { tag: "the row pressed last", presses: [1, 3, 0], listSelected: true, carrying: 0 },
            { tag: "another list selected", presses: [2], listSelected: false, carrying: -1 }
        ]
    }
    function test_onlyTheSelectedRowCarriesItsControls(data) {
        fillModel(4)
        for (var p = 0; p < data.presses.length; ++p) {
            var pressed = pressRow(data.presses[p])
            verify(findChild(pressed, "tempoField") !== null, "the bar came with the press")
            verify(findChild(pressed, "commentField") !== null, "so did the editor")
        }
        mainFiter.selected = data.listSelected
        var parts = ["playButton", "tempoField", "commentField"]
        tryVerify(function() {
            for (var i = 0; i < 4; ++i) {
                for (var n = 0; n < parts.length; ++n) {
                    if ((findChild(rowAt(i), parts[n]) !== null) !== (i === data.carrying))
                        return false
                }
            }
            return true
        }, 1000, "only row " + data.carrying + " carries a play button, a bar and an editor")
    }

    // The list works out its rows' column widths once for all of them: a row's title and artist
    // stand where a song line of the row's width puts them by itself, also after the list's
    // width changed.
    function test_rowsShareTheLinesColumns_data() {
        return [
            { tag: "wide", width: 1250 },
            { tag: "narrow", width: 700 },
            { tag: "floors", width: 300 }
        ]
    }
    function test_rowsShareTheLinesColumns(data) {
        fillModel(2)
        var oldWidth = keyCatcher.width
        keyCatcher.width = data.width
        try {
            part("songList").forceLayout()
            var row = rowAt(1)
            var line = findChild(row, "songLine")
            // A comment takes its room from the columns, so the line alone carries the row's.
            var alone = createTemporaryObject(songLineMaker, test, {
                width: row.width, commentTextValue: line.commentTextValue })
            compare(line.width, row.width)
            var parts = [SongLine.Title, SongLine.Artist, SongLine.Comment]
            for (var i = 0; i < parts.length; ++i) {
                compare(line.partRect(parts[i]).x, alone.partRect(parts[i]).x)
                compare(line.partRect(parts[i]).width, alone.partRect(parts[i]).width)
            }
        } finally {
            keyCatcher.width = oldWidth
        }
    }

    // Rows scrolled away wait to show other songs; one that comes back for another song shows
    // that song's number, texts and comment, and nothing of the selection it had.
    function test_reusedRowsShowTheirNewSong() {
        for (var n = 1001; n <= 1100; ++n)
            Comments.setComment(n, n <= 1030 ? "comment " + n : "")
        mainFiter.readComments()
        var list = fillModel(100)
        verify(list.reuseItems)
        pressRow(2)
        barOf(rowAt(2))
        pressRow(4)
        barOf(rowAt(4))
        list.currentIndex = -1
        var first = []
        for (var i = 0; i < 30; ++i) {
            if (list.itemAtIndex(i))
                first.push(list.itemAtIndex(i))
        }
        // The first jump makes new rows and sets the first ones aside; the second takes those.
        list.positionViewAtIndex(90, ListView.Beginning)
        list.positionViewAtIndex(50, ListView.Beginning)
        wait(0)
        var reused = 0
        for (var r = 50; r < 60; ++r) {
            var row = rowAt(r)
            if (first.indexOf(row) >= 0)
                ++reused
            compare(row.songNumber, 1001 + r)
            compare(row.opts.num, 1001 + r)
            compare(shownPart(row, SongLine.Artist), "Artist " + r)
            compare(shownPart(row, SongLine.Comment), "")
            verify(!row.selected)
            compare(findChild(row, "playButton"), null, "row " + r + " has no play button")
            compare(row.height, 26)
        }
        verify(reused > 0, "rows came back for other songs")
    }

    function test_newResultKeepsTheCurrentRow_data() {
        return [
            { tag: "long enough", newRows: 5, selected: true, current: 2 },
            { tag: "long enough, list not selected", newRows: 5, selected: false, current: 2 },
            { tag: "too short", newRows: 2, selected: true, current: -1 }
        ]
    }
    function test_newResultKeepsTheCurrentRow(data) {
        var list = fillModel(4)
        pressRow(2)
        mainFiter.selected = data.selected
        fullModel.modelAboutToBeReset()
        mainFiter.selected = true
        fillModel(data.newRows)
        karctrl.searchResultChanged(data.newRows, 100)
        compare(list.currentIndex, data.current)
        compare(mainFiter.selected, data.selected)
    }

    function test_playRoutes_data() {
        return [
            { tag: "double-click", how: "doubleClick" },
            { tag: "play button", how: "playButton" },
            { tag: "return", how: "return" }
        ]
    }
    function test_playRoutes(data) {
        fillModel(3)
        var row = pressRow(2)
        row.opts.tempo = -1
        row.opts.key = 2
        row.opts.lineCount = 4
        karctrl.calls = []
        if (data.how === "doubleClick") {
            mouseDoubleClickSequence(row, 700, 10)
        } else if (data.how === "playButton") {
            var button = findChild(row, "playButton")
            tryCompare(button, "opacity", 1)
            mouseClick(button)
        } else {
            part("searchField").forceActiveFocus()
            keyClick(Qt.Key_Return)
        }
        var played = karctrl.named("playOrReserv").map(function(c) { return c.args })
        compare(played, [[1003, 0x0202FF, 4]])
    }

    // The reserve list reads a dropped song from the drag's map, the other targets from the row.
    // A drag begins with a press, which gives the row's song to the drag: the song of the
    // result it shows then, also where the row showed another one before.
    function test_draggedRowCarriesItsSong() {
        fillModel(2)
        var row = pressRow(1)
        compare(row.opts.num, 1002)
        verify(row.Drag.mimeData.opts === row.opts)
        verify(row.Drag.keys.indexOf("opts") >= 0)
        fullModel.remove(1)
        fullModel.insert(1, { num: 1042, type: MEDIA_TYPE_MIDI, title: "Title 42", artist: "Artist 42",
                              bvocal: 0, duration: 180, opts: makeItem(1042, {}) })
        row = pressRow(1)
        compare(row.opts.num, 1042)
        verify(row.Drag.mimeData.opts === row.opts)
    }

    function test_volumeChangeReachesTheCurrentRowOnly() {
        fillModel(3)
        var row = pressRow(1)
        var bar = barOf(row)
        var other = rowAt(0).opts
        other.melody = 1
        karctrl.volume = 0
        compare(row.opts.melody, 0)
        compare(findChild(bar, "melodyField").value, "melody 0")
        compare(other.melody, 1)
    }

    function test_favouriteChangeRefreshesTheCurrentRow() {
        fillModel(2)
        favourite.detailsMode = true
        var bar = barOf(pressRow(0))
        var button = findChild(bar, "favouriteButton")
        compare(button.source, "images/favadd")
        favourite.songs = [1001]
        filter.favouriteChanged()
        compare(button.source, "images/favremove")
    }

    // ---- The option bar on its own ----

    function makeBar(type, options) {
        var bar = createTemporaryObject(barMaker, test, { songType: type,
                                                          opts: makeItem(2001, options) })
        verify(bar !== null)
        tryVerify(function() { return findChild(bar, "tempoField").x > 0 }, 3000,
                  "the bar is laid out")
        return bar
    }

    function test_barFieldsFollowTheSong_data() {
        return [
            { tag: "MIDI, own line count", type: MEDIA_TYPE_MIDI, fixed: false, melody: true,
              lines: true },
            { tag: "MIDI, fixed line count", type: MEDIA_TYPE_MIDI, fixed: true, melody: true,
              lines: false },
            { tag: "LIVE, own line count", type: MEDIA_TYPE_LIVE, fixed: false, melody: false,
              lines: true },
            { tag: "lossless LIVE, fixed", type: MEDIA_TYPE_LIVE | MEDIA_TYPE_LOSSLESS,
              fixed: true, melody: false, lines: false }
        ]
    }
    function test_barFieldsFollowTheSong(data) {
        var bar = makeBar(data.type, { lineCountFixed: data.fixed })
        verify(findChild(bar, "tempoField").visible)
        verify(findChild(bar, "keyField").visible)
        compare(findChild(bar, "melodyField").visible, data.melody)
        compare(findChild(bar, "lineCountField").visible, data.lines)
    }

    function test_barStepsChangeTheItemAndItsText_data() {
        return [
            { tag: "tempo up", field: "tempoField", up: true, signal: "tempoChanged",
              property: "tempo", value: 1, text: "tempo 1" },
            { tag: "tempo down", field: "tempoField", up: false, signal: "tempoChanged",
              property: "tempo", value: -1, text: "tempo -1" },
            { tag: "key up", field: "keyField", up: true, signal: "keyChanged",
              property: "key", value: 1, text: "key 1" },
            { tag: "key down", field: "keyField", up: false, signal: "keyChanged",
              property: "key", value: -1, text: "key -1" },
            { tag: "melody up", field: "melodyField", up: true, signal: "melodyChanged",
              property: "melody", value: 1, text: "melody 1" },
            { tag: "melody down", field: "melodyField", up: false, signal: "melodyChanged",
              property: "melody", value: -1, text: "melody -1" },
            { tag: "lines up", field: "lineCountField", up: true, signal: "lineCountChanged",
              property: "lineCount", value: 2, text: "lines 2" },
            { tag: "lines down", field: "lineCountField", up: false, signal: "lineCountChanged",
              property: "lineCount", value: 0, text: "lines 0" }
        ]
    }
    function test_barStepsChangeTheItemAndItsText(data) {
        var bar = makeBar(MEDIA_TYPE_MIDI, {})
        barSpy.clear()
        barSpy.target = bar
        barSpy.signalName = data.signal
        var field = findChild(bar, data.field)
        // The minus button sits at the field's left end, the plus button at its right end.
        mouseClick(field, data.up ? field.width - 8 : 8, field.height / 2)
        compare(bar.opts[data.property], data.value)
        compare(field.value, data.text)
        compare(barSpy.count, 1)
        barSpy.target = null
    }

    SignalSpy { id: barSpy }

    // A text written by the bar itself would cut it loose from the item: after a step through
    // the bar, a change made elsewhere (the volume, a reset) must still show.
    function test_barOptionTextsFollowTheItemAfterAStep_data() {
        return [
            { tag: "tempo", field: "tempoField", change: function(o) { o.tempo = 5 },
              text: "tempo 5" },
            { tag: "key", field: "keyField", change: function(o) { o.key = -3 }, text: "key -3" },
            { tag: "melody", field: "melodyField", change: function(o) { o.melody = 2 },
              text: "melody 2" },
            { tag: "reset", field: "tempoField", change: function(o) { o.resetValue() },
              text: "tempo 0" }
        ]
    }
    function test_barOptionTextsFollowTheItemAfterAStep(data) {
        var bar = makeBar(MEDIA_TYPE_MIDI, {})
        var field = findChild(bar, data.field)
        mouseClick(field, field.width - 8, field.height / 2)
        data.change(bar.opts)
        compare(field.value, data.text)
    }

    function test_barResetReadsEveryFieldAgain() {
        var bar = makeBar(MEDIA_TYPE_MIDI, {})
        bar.opts.tempo = 3; bar.opts.key = -4; bar.opts.melody = 2; bar.opts.lineCount = 4
        bar.reset()
        var shown = ["tempoField", "keyField", "melodyField", "lineCountField"].map(
                    function(name) { return findChild(bar, name).value })
        compare(shown, ["tempo 3", "key -4", "melody 2", "lines 4"])
    }

    function test_favouriteButtonOnlyInDetailsMode_data() {
        return [
            { tag: "not in details mode", details: false, favourite: true, shown: false },
            { tag: "details mode, not a favourite", details: true, favourite: false, shown: true,
              source: "images/favadd", hint: "Add to favourites" },
            { tag: "details mode, a favourite", details: true, favourite: true, shown: true,
              source: "images/favremove", hint: "Remove from favourites" }
        ]
    }
    function test_favouriteButtonOnlyInDetailsMode(data) {
        favourite.detailsMode = data.details
        favourite.songs = data.favourite ? [2001] : []
        var bar = makeBar(MEDIA_TYPE_MIDI, { tempo: 2 })
        var button = findChild(bar, "favouriteButton")
        compare(button.visible, data.shown)
        if (data.shown) {
            compare(button.source, data.source)
            compare(button.hintText, data.hint)
            mouseClick(button)
            compare(favourite.toggles, [[2001, 2]])
        }
    }

    function test_auxiliaryButtonsCanBeHidden() {
        var bar = makeBar(MEDIA_TYPE_MIDI, {})
        bar.showAuxiliaryButtons = false
        verify(!findChild(bar, "addButton").parent.visible)
        verify(!findChild(bar, "commentButton").parent.visible)
    }

    function test_addButtonReservesThenResetsTheRow() {
        fillModel(2)
        var row = pressRow(1)
        var bar = barOf(row)
        row.opts.tempo = 3
        row.opts.key = -1
        row.opts.melody = 1
        row.opts.lineCount = 2
        karctrl.volume = 2
        karctrl.calls = []
        mouseClick(findChild(bar, "addButton"))
        compare(karctrl.named("reserv").map(function(c) { return c.args }),
                [[1002, -1, 3, 1, 2]])
        compare([row.opts.tempo, row.opts.key, row.opts.lineCount, row.opts.melody],
                [0, 0, 0, 2])
        compare(findChild(bar, "tempoField").value, "tempo 0")
    }

    // ---- Comments ----

    function openCommentEditor(row) {
        var bar = barOf(row)
        mouseClick(findChild(bar, "commentButton"))
        var editor = findChild(row, "commentField").parent.parent
        verify(editor.isOpen())
        verify(!bar.visible, "the option bar gives way to the editor")
        return editor
    }

    function test_commentEditing_data() {
        return [
            { tag: "empty text by Return", stored: "old", typed: "", finish: "return",
              saved: true },
            { tag: "new text by Enter", stored: "", typed: "duet <b>1</b>", finish: "enter",
              saved: true },
            { tag: "new text by OK", stored: "old", typed: "new", finish: "ok", saved: true },
            { tag: "escape keeps the old text", stored: "old", typed: "new", finish: "escape",
              saved: false },
            { tag: "cancel keeps the old text", stored: "old", typed: "new", finish: "cancel",
              saved: false }
        ]
    }
    function test_commentEditing(data) {
        Comments.setComment(1002, data.stored)
        // Stored behind the list's back: the list reads the store when it is made.
        mainFiter.readComments()
        fillModel(2)
        var row = pressRow(1)
        compare(row.comment, data.stored, "the row read the stored comment")
        var editor = openCommentEditor(row)
        compare(editor.text, data.stored, "the editor starts from the stored comment")
        verify(findChild(row, "commentField").activeFocus)
        editor.text = ""
        for (var i = 0; i < data.typed.length; ++i)
            keyClick(data.typed.charAt(i))
        if (data.finish === "return")
            keyClick(Qt.Key_Return)
        else if (data.finish === "enter")
            keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        else if (data.finish === "escape")
            keyClick(Qt.Key_Escape)
        else
            mouseClick(findChild(editor, data.finish === "ok" ? "commentOkButton"
                                                               : "commentCancelButton"))
        verify(!editor.isOpen())
        verify(part("searchField").activeFocus, "typing goes to the search field again")
        var expected = data.saved ? data.typed : data.stored
        compare(Comments.getComment(1002), expected)
        compare(row.comment, expected)
        compare(shownPart(row, SongLine.Comment), expected)
        compare(commentSpy.count, data.saved ? 1 : 0)
        if (data.saved)
            compare([commentSpy.signalArguments[0][0], commentSpy.signalArguments[0][1]],
                    [1002, data.typed])
        tryVerify(function() { return findChild(row, "tempoField").visible },
                  1000, "the option bar is back")
    }

    function commentTexts(count) {
        var texts = []
        for (var i = 0; i < count; ++i)
            texts.push(shownPart(rowAt(i), SongLine.Comment))
        return texts
    }

    function saveCommentOn(index, text) {
        var editor = openCommentEditor(pressRow(index))
        editor.text = text
        keyClick(Qt.Key_Return)
    }

    // The list keeps the comments it read when it was made up to date with what its rows save:
    // the rows of the next result show them, an emptied comment included.
    function test_rowsOfANewResultShowTheStoredComments() {
        Comments.setComment(1001, "stored before")
        Comments.setComment(1002, "")
        Comments.setComment(1003, "to be emptied")
        Comments.setComment(1004, "")
        mainFiter.readComments()
        fillModel(4)
        compare(commentTexts(4), ["stored before", "", "to be emptied", ""])
        saveCommentOn(1, "saved <b>here</b>")
        saveCommentOn(2, "")
        fillModel(4)
        compare(commentTexts(4), ["stored before", "saved <b>here</b>", "", ""])
        compare(Comments.getComment(1002), "saved <b>here</b>")
    }

    // The button is hidden while the editor is open, so its closing half is reached by call.
    function test_commentButtonTogglesTheEditor() {
        fillModel(1)
        var row = pressRow(0)
        var editor = openCommentEditor(row)
        var bar = findChild(row, "tempoField").parent
        bar.toggleComment()
        verify(!editor.isOpen())
        compare(commentSpy.count, 0, "closing is not saving")
    }

    function test_pressingAnotherRowClosesTheEditor() {
        fillModel(2)
        var row = pressRow(0)
        openCommentEditor(row)
        pressRow(1)
        verify(!editorOpen(row))
        compare(commentSpy.count, 0, "nothing was saved")
    }

    // Another list taking the selection shrinks the row back; an editor left open would be
    // drawn over the next row.
    function test_losingTheSelectionClosesTheEditor() {
        fillModel(2)
        var row = pressRow(0)
        openCommentEditor(row)
        mainFiter.selected = false
        verify(!row.selected)
        verify(!editorOpen(row))
        tryVerify(function() { return findChild(row, "commentField") === null }, 1000,
                  "the editor went with the selection")
        compare(commentSpy.count, 0, "nothing was saved")
        mainFiter.selected = true
    }

    // ---- The song line ----

    // Where the row holds the columns at their own widths they keep them; a narrower row shrinks
    // title and artist in proportion down to their floors, and the duration stays inside the row
    // at its own width as long as the floors allow.
    function test_songLineColumns_data() {
        return [
            { tag: "wide", width: 1200, title: 380, artist: 240, durationInside: true },
            { tag: "room for both", width: 880, title: 380, artist: 240, durationInside: true },
            { tag: "first-start reservation list", width: 640, title: 0, artist: 0, durationInside: true },
            { tag: "floors", width: 300, title: 160, artist: 100, durationInside: false }
        ]
    }
    function test_songLineColumns(data) {
        var line = createTemporaryObject(songLineMaker, test, { width: data.width, songDuration: 200,
                                                      showDuration: true, songTitle: "T",
                                                      songArtist: "A" })
        var title = line.partRect(SongLine.Title)
        var artist = line.partRect(SongLine.Artist)
        var duration = line.partRect(SongLine.Duration)
        if (data.title > 0) {
            compare(title.width, data.title)
            compare(artist.width, data.artist)
        } else {
            verify(title.width < 380 && title.width >= 160)
            verify(artist.width < 240 && artist.width >= 100)
            fuzzyCompare(title.width / artist.width, 380 / 240, 0.02)
        }
        compare(artist.x, title.x + title.width + 10)
        compare(duration.x, artist.x + artist.width + 10)
        verify(duration.width > 0)
        compare(duration.x + duration.width <= data.width, data.durationInside)
    }

    // Texts longer than their column end in an ellipsis inside it; shorter ones are shown whole.
    function test_songLineElidesLongTexts_data() {
        return [
            { tag: "title", part: SongLine.Title, property: "songTitle" },
            { tag: "artist", part: SongLine.Artist, property: "songArtist" },
            { tag: "comment", part: SongLine.Comment, property: "commentTextValue" }
        ]
    }
    function test_songLineElidesLongTexts(data) {
        var line = createTemporaryObject(songLineMaker, test, { width: 900 })
        var longText = "A LONG TEXT THAT GOES ON AND ON, FAR WIDER THAN ANY COLUMN OF A SONG LINE"
        line[data.property] = longText
        var shown = line.partText(data.part)
        verify(shown.length < longText.length && shown.charAt(shown.length - 1) === "\u2026", shown)
        compare(longText.indexOf(shown.slice(0, -1)), 0)
        line[data.property] = "SHORT"
        compare(line.partText(data.part), "SHORT")
    }

    // The filter row fits the header: its combos keep their widths where there is room, else
    // shrink in proportion, each to no less than 90 pixels.
    function test_filterRowFits_data() {
        return [
            { tag: "wide", width: 900, widths: [210, 140, 145] },
            { tag: "first-start window", width: 640, widths: [] },
            { tag: "floors", width: 400, widths: [90, 90, 90] }
        ]
    }
    function test_filterRowFits(data) {
        var area = createTemporaryObject(areaMaker, test, { width: data.width })
        var combos = [findChild(area, "fieldCombo"), findChild(area, "typeCombo"),
                      findChild(area, "genreCombo")]
        for (var i = 0; i < combos.length; ++i) {
            if (data.widths.length > 0)
                compare(combos[i].width, data.widths[i])
            else
                verify(combos[i].width >= 90)
        }
        if (data.widths.length === 0) {
            var right = combos[2].mapToItem(area, combos[2].width, 0).x
            verify(right <= data.width, "the genre combo ends at " + right)
            verify(combos[0].width < 210)
        }
    }

    function test_songLineDuration_data() {
        return [
            { tag: "hidden", show: false, seconds: 200 },
            { tag: "zero", show: true, seconds: 0, text: "00:00" },
            { tag: "minutes and seconds", show: true, seconds: 200, text: "03:20" },
            { tag: "just under an hour", show: true, seconds: 3599, text: "59:59" }
        ]
    }
    function test_songLineDuration(data) {
        var line = createTemporaryObject(songLineMaker, test, { songDuration: data.seconds,
                                                      showDuration: data.show })
        if (!data.show) {
            compare(line.partText(SongLine.Duration), "")
            compare(line.partRect(SongLine.Duration).width, 0, "a line without a duration keeps no room for one")
            return
        }
        compare(line.partText(SongLine.Duration), data.text)
    }

    // A song whose type has no badge still keeps its title in the column of the others.
    function test_songLineTitleColumnDoesNotDependOnTheBadge() {
        var titleX = []
        var types = [MEDIA_TYPE_MIDI, MEDIA_TYPE_LIVE, MEDIA_TYPE_LOSSLESS, MEDIA_TYPE_MIDI | MEDIA_TYPE_LIVE, 0]
        for (var i = 0; i < types.length; ++i) {
            var line = createTemporaryObject(songLineMaker, test, { songType: types[i], songTitle: "TITLE" })
            compare(line.partText(SongLine.Title), "TITLE")
            titleX.push(line.partRect(SongLine.Title).x)
        }
        compare(titleX.length, types.length)
        for (var t = 1; t < titleX.length; ++t)
            compare(titleX[t], titleX[0], "type " + types[t])
    }

    // The line's parts are centred without anchors; they must stand on the same pixels as
    // centred ones would, at even and odd heights of the line and of the parts.
    function test_songLinePartsStandWhereCentringAnchorsPutThem_data() {
        return [
            { tag: "search row", height: 26 },
            { tag: "odd height", height: 27 },
            { tag: "scaled reservation row", height: 39 },
            { tag: "own height", height: -1 }
        ]
    }
    function test_songLinePartsStandWhereCentringAnchorsPutThem(data) {
        var props = { songTitle: "Title", songArtist: "Artist", commentTextValue: "comment",
                      backVocal: true, showDuration: true, songDuration: 61 }
        if (data.height > 0)
            props.height = data.height
        var line = createTemporaryObject(songLineMaker, test, props)
        var parts = 0
        for (var i = SongLine.Number; i <= SongLine.Comment; ++i) {
            var part = line.partRect(i)
            if (part.height <= 0)
                continue
            var anchored = createTemporaryObject(anchoredMaker, test, { height: line.height })
            anchored.inner.height = part.height
            compare(part.y, anchored.inner.y, "part " + i + " of height " + part.height)
            ++parts
        }
        compare(parts, 7, "number, mark, badge, title, artist, duration and comment")
    }

    // The line paints each text as a text item of its font and colour would show it in the
    // part's place, pixel for pixel: Latin and Cyrillic, whole and elided, at a place that is not
    // on a whole pixel (after a duration).
    function test_songLinePaintsTextsAsTextItemsWould_data() {
        return [
            { tag: "number", part: SongLine.Number, size: 10, bold: true, red: true },
            { tag: "title", part: SongLine.Title, size: 10, bold: true },
            { tag: "artist, elided", part: SongLine.Artist, size: 10, bold: false },
            { tag: "duration", part: SongLine.Duration, size: 10, bold: true },
            { tag: "comment", part: SongLine.Comment, size: 9, bold: false }
        ]
    }
    function test_songLinePaintsTextsAsTextItemsWould(data) {
        var background = createTemporaryObject(textAtMaker, test, { width: 1200, height: 26 })
        var line = createTemporaryObject(songLineMaker, background, {
            width: 1200, height: 26, songNumber: 4181, songTitle: "ЛЮБОВЬ and Love",
            songArtist: "АЛЕКСАНДР ЁЛКИН AND A BAND WHOSE NAME NEVER ENDS", showDuration: true,
            songDuration: 170, commentTextValue: "too high, Ёж" })
        var rect = line.partRect(data.part)
        var alone = createTemporaryObject(textAtMaker, test, { y: 100, width: 1200, height: 26 })
        alone.label.x = rect.x
        alone.label.y = rect.y
        alone.label.font.pointSize = data.size
        alone.label.font.bold = data.bold
        alone.label.color = data.red ? colorTheme.item.redTextColor : colorTheme.item.textColor
        alone.label.text = line.partText(data.part)
        compare(alone.label.height, rect.height)
        waitForRendering(alone)
        var shown = grabImage(background), expected = grabImage(alone)
        var inked = 0
        for (var x = Math.floor(rect.x); x < rect.x + rect.width; ++x) {
            for (var y = 0; y < 26; ++y) {
                compare(String(shown.pixel(x, y)), String(expected.pixel(x, y)), "at " + x + "," + y)
                if (String(expected.pixel(x, y)) !== String(expected.pixel(0, 0)))
                    ++inked
            }
        }
        verify(inked > 20, "the part shows its text")
    }

    function test_songLineShowsDataAsPlainText() {
        var line = createTemporaryObject(songLineMaker, test, { songTitle: "<b>Title</b>",
                                                      songArtist: "<i>A</i>",
                                                      commentTextValue: "<u>c</u>" })
        compare(line.partText(SongLine.Title), "<b>Title</b>")
        compare(line.partText(SongLine.Artist), "<i>A</i>")
        compare(line.partText(SongLine.Comment), "<u>c</u>")
    }
}
