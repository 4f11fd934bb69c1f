import QtQuick 2.4
import QtTest 1.1
import "qrc:/qml/qimmanager"

// The top-songs section against stand-ins: a controller that records its calls, a settings
// store in memory, and the other song lists whose selection a press clears.
TestCase {
    id: test
    name: "TopSongs"
    width: 700
    height: 400
    when: windowShown
    visible: true

    QtObject {
        id: karctrl
        property var calls: []
        property bool capitalizeArtists: false
        function playOrReserv(num, songopts, lineCount) { calls.push(["playOrReserv", num, songopts, lineCount]) }
    }

    Component {
        id: spyComponent
        SignalSpy { }
    }

    FakeSettings {
        id: karsettings
    }

    Loader {
        id: colorTheme
        property string currentThemeName: "white"
        source: "qrc:/qml/qimmanager/WhiteTheme.qml"
    }

    QtObject {
        id: hintPopup
        function show(x, y, text) {}
        function setPosition(x, y) {}
        function close() {}
    }

    QtObject { id: blacklist; property bool selected: true }
    QtObject { id: favourite; property bool selected: true }
    QtObject { id: reserv; property bool selected: true }
    QtObject { id: mainFiter; property bool selected: true }

    Component {
        id: sectionComponent
        TopSongs { width: 700 }
    }

    readonly property var chart: [
        { num: 10999, title: "Last catalogue song", artist: "mötley crüe" },
        { num: 11000, title: "First own song", artist: "Me" },
        { num: 11699, title: "Last stick song", artist: "Me" },
        { num: 11700, title: "Кукушка", artist: "Кино" }
    ]

    function init() {
        karctrl.calls = []
        karctrl.capitalizeArtists = false
        karsettings.store = {}
        blacklist.selected = true
        favourite.selected = true
        reserv.selected = true
        mainFiter.selected = true
    }

    function makeSection() {
        var section = createTemporaryObject(sectionComponent, test)
        verify(section !== null)
        return section
    }

    function rows(section) {
        var list = findChild(section, "topSongsRows")
        list.forceLayout()
        return list
    }

    function shownNumbers(section) {
        var list = rows(section)
        var numbers = []
        for (var i = 0; i < list.count; ++i)
            numbers.push(list.model.get(i).num)
        return numbers
    }

    function test_updateList_data() {
        return [
            { tag: "own and stick songs left out", items: chart, shown: [10999, 11700] },
            { tag: "empty", items: [], shown: [] },
            { tag: "nothing", items: null, shown: [] },
            { tag: "malformed entries", shown: [42],
              items: [null, { title: "no number" }, { num: "abc" }, { num: 0 }, { num: 4.5 },
                      { num: 42 }] },
            { tag: "number as text", items: [{ num: "123", title: "T", artist: "A" }], shown: [123] }
        ]
    }
    function test_updateList(data) {
        var section = makeSection()
        section.updateList([{ num: 1, title: "Old", artist: "Old" }])
        section.updateList(data.items)
        compare(shownNumbers(section), data.shown)
    }

    function test_missingTextsShownEmpty() {
        var section = makeSection()
        section.updateList([{ num: 5 }])
        var row = rows(section).itemAtIndex(0)
        compare(findChild(row, "topSongArtist").text, "")
    }

    function test_sectionHeight_data() {
        return [
            { tag: "first start", stored: undefined, expanded: true, height: 330 },
            { tag: "stored expanded", stored: true, expanded: true, height: 330 },
            { tag: "stored collapsed", stored: false, expanded: false, height: 30 },
            { tag: "unreadable value", stored: "1", expanded: true, height: 330 }
        ]
    }
    function test_sectionHeight(data) {
        if (data.stored !== undefined)
            karsettings.store["top100/sectionVisible"] = data.stored
        var section = sectionComponent.createObject(test)
        compare(section.sectionVisible, data.expanded)
        compare(section.height, data.height)
        compare(findChild(section, "topSongsRows").visible, data.expanded)
        mouseClick(section, 30, 15)
        compare(section.sectionVisible, !data.expanded)
        section.destroy()
        wait(0)
        compare(karsettings.store["top100/sectionVisible"], !data.expanded)
    }

    // The right panel starts 350 px wide: a long artist is elided inside the row rather than
    // cut off by the panel's edge.
    function test_artistStaysInsideANarrowRow_data() {
        return [{ tag: "panel at start", width: 350 }, { tag: "re-shown panel", width: 300 },
                { tag: "wide", width: 700 }]
    }
    function test_artistStaysInsideANarrowRow(data) {
        var section = makeSection()
        section.width = data.width
        section.updateList([{ num: 16724, title: "В ТЫ И РАДОСТЬ", artist: "GEORGE TURNER AND THE VERY LONG BAND NAME OF MANY MORE WORDS" }])
        var row = rows(section).itemAtIndex(0)
        var artist = findChild(row, "topSongArtist")
        verify(artist.x + artist.width <= row.width, "artist ends at " + (artist.x + artist.width) + " of " + row.width)
        verify(artist.width <= row.width / 3)
        verify(artist.truncated)
    }

    function test_capitalizeFollowsSwitchAtOnce() {
        var section = makeSection()
        section.updateList(chart)
        var list = rows(section)
        var first = findChild(list.itemAtIndex(0), "topSongArtist")
        var second = findChild(list.itemAtIndex(1), "topSongArtist")
        compare([first.text, second.text], ["mötley crüe", "Кино"])
        karctrl.capitalizeArtists = true
        compare([first.text, second.text], ["MÖTLEY CRÜE", "КИНО"])
        karctrl.capitalizeArtists = false
        compare([first.text, second.text], ["mötley crüe", "Кино"])
    }

    // Plain options and no line count: whoever takes the song applies its own defaults.
    function test_dragCarriesPlainOptions() {
        var section = makeSection()
        section.updateList(chart)
        var drag = findChild(rows(section).itemAtIndex(1), "topSongDrag")
        compare(drag.opts, { num: 11700, key: 0, tempo: 0, melody: 0 })
        verify(!drag.opts.hasOwnProperty("lineCount"))
        compare(drag.Drag.mimeData.opts, drag.opts)
        compare(drag.Drag.keys, ["opts"])
        compare(drag.Drag.dragType, Drag.Automatic)
    }

    function test_pressSelectsAndDoubleClickPlays() {
        var section = makeSection()
        section.updateList(chart)
        var list = rows(section)
        var row = list.itemAtIndex(1)
        compare(String(row.color), String(Qt.rgba(0, 0, 0, 0)))

        var taken = createTemporaryObject(spyComponent, test, { target: section, signalName: "selectionTaken" })
        mouseDoubleClickSequence(row, 100, 12)
        compare(list.currentIndex, 1)
        compare(section.selected, true)
        verify(taken.count >= 1)
        compare(String(row.color), String(colorTheme.item.selectionColor))
        compare(karctrl.calls, [["playOrReserv", 11700, 0, 0]])

        // Another list taking the selection hides this one's.
        section.selected = false
        compare(String(row.color), String(Qt.rgba(0, 0, 0, 0)))
    }
}
