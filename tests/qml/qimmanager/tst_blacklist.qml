import QtQuick 2.4
import QtTest 1.1
import "qrc:/qml/qimmanager"

// The black-list section against stand-ins: a controller that records its calls and emits the
// two signals the section follows, a settings store in memory, and the other song lists.
TestCase {
    id: test
    name: "BlackList"
    width: 900
    height: 400
    when: windowShown
    visible: true

    QtObject {
        id: karctrl
        property var calls: []
        property bool enabledOnMachine: false
        signal blackListStateChanged(bool enabled)
        signal searchResultChanged(int available, int total)
        function blackListState() { return enabledOnMachine }
        function setBlackListState(enabled) { calls.push(["setBlackListState", enabled]) }
        function blacklistSort(flags) { calls.push(["blacklistSort", flags]) }
        function blacklistClear() { calls.push(["blacklistClear"]) }
        function blacklistAddSearchResult() { calls.push(["blacklistAddSearchResult"]) }
        function blacklistAdd(num) { calls.push(["blacklistAdd", num]) }
        function blacklistRemove(num) { calls.push(["blacklistRemove", num]) }
    }

    // Like the real store, values come back as the INI file holds them: numbers as text.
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

    CustomComboBoxStyle { id: customComboBoxStyle }

    QtObject { id: topsongs; property bool selected: true }
    QtObject { id: favourite; property bool selected: true }
    QtObject { id: reserv; property bool selected: true }
    QtObject { id: mainFiter; property bool selected: true }

    ListModel { id: blacklistModel }

    Component {
        id: sectionComponent
        BlackList { width: 900 }
    }

    // Stands for a dragged row of another list; the two payload forms the lists use.
    Component {
        id: dragSourceComponent
        Item {
            property var opts
            property var mime: ({})
            property var dragKeys: ["opts"]
            width: 10
            height: 10
            Drag.keys: dragKeys
            Drag.mimeData: mime
        }
    }

    function init() {
        karctrl.calls = []
        karctrl.enabledOnMachine = false
        karsettings.store = {}
        blacklistModel.clear()
        topsongs.selected = true
        favourite.selected = true
        reserv.selected = true
        mainFiter.selected = true
    }

    function fillRows() {
        blacklistModel.append({ "num": 101, "title": "Yesterday", "artist": "The Beatles" })
        blacklistModel.append({ "num": 202, "title": "Кукушка", "artist": "Кино" })
        blacklistModel.append({ "num": 303, "title": "<b>Tagged</b>", "artist": "Markup & Co" })
    }

    function makeSection(expanded) {
        if (expanded !== undefined)
            karsettings.store["blacklist/sectionVisible"] = expanded
        var section = createTemporaryObject(sectionComponent, test)
        verify(section !== null)
        karctrl.calls = []
        return section
    }

    function rowAt(section, index) {
        var list = findChild(section, "blackListRows")
        list.forceLayout()
        return list.itemAtIndex(index)
    }

    function clickHeaderTitle(section) {
        mouseClick(section, 30, 15)
    }

    function test_sectionHeight_data() {
        return [
            { tag: "first start", stored: undefined, expanded: false, height: 30 },
            { tag: "stored expanded", stored: true, expanded: true, height: 230 },
            { tag: "stored collapsed", stored: false, expanded: false, height: 30 },
            { tag: "stored expanded, as the file holds it", stored: "true", expanded: true, height: 230 },
            { tag: "unreadable value", stored: "1", expanded: false, height: 30 }
        ]
    }
    function test_sectionHeight(data) {
        var section = makeSection(data.stored)
        compare(section.sectionVisible, data.expanded)
        compare(section.height, data.height)
        compare(findChild(section, "blackListRows").visible, data.expanded)

        clickHeaderTitle(section)
        compare(section.sectionVisible, !data.expanded)
        compare(section.height, data.expanded ? 30 : 230)
        clickHeaderTitle(section)
        compare(section.height, data.height)
    }

    function test_sectionStateStoredOnDestruction() {
        var section = sectionComponent.createObject(test)
        clickHeaderTitle(section)
        section.destroy()
        wait(0)
        compare(karsettings.store["blacklist/sectionVisible"], true)
    }

    function test_sortRestoredAtCompletion_data() {
        return [
            { tag: "first start", stored: undefined, index: 0, flags: 2 },
            { tag: "number", stored: "0", index: 0, flags: 2 },
            { tag: "singer", stored: "1", index: 1, flags: 4 },
            { tag: "title", stored: "2", index: 2, flags: 8 },
            { tag: "past the end", stored: "3", index: 0, flags: 2 },
            { tag: "negative", stored: "-1", index: 0, flags: 2 },
            { tag: "not a number", stored: "title", index: 0, flags: 2 }
        ]
    }
    function test_sortRestoredAtCompletion(data) {
        if (data.stored !== undefined)
            karsettings.store["blacklist/sortBy"] = data.stored
        var section = createTemporaryObject(sectionComponent, test)
        compare(findChild(section, "blackListSort").currentIndex, data.index)
        compare(karctrl.calls, [["blacklistSort", data.flags]])
    }

    function test_sortChoiceSortsAndIsStored() {
        karsettings.store["blacklist/sortBy"] = "2"
        var section = sectionComponent.createObject(test)
        var combo = findChild(section, "blackListSort")
        karctrl.calls = []
        combo.currentIndex = 1
        combo.currentIndex = 0
        compare(karctrl.calls, [["blacklistSort", 4], ["blacklistSort", 2]])
        combo.currentIndex = 1
        section.destroy()
        wait(0)
        compare(karsettings.store["blacklist/sortBy"], 1)
    }

    function test_stateText_data() {
        return [
            { tag: "on", enabled: true, text: "On", color: "#008000" },
            { tag: "off", enabled: false, text: "Off", color: "#ff0000" }
        ]
    }
    function test_stateText(data) {
        var section = makeSection(true)
        var state = findChild(section, "blackListState")
        compare(state.text, "")

        karctrl.blackListStateChanged(data.enabled)
        waitForRendering(state)
        compare(state.text, data.text)
        compare(String(state.color), data.color)

        karctrl.enabledOnMachine = data.enabled
        mouseClick(state)
        compare(karctrl.calls, [["setBlackListState", !data.enabled]])
    }

    // 10,000 songs, 3 of them listed: a result is worth adding only while it and the list
    // together still leave some of the catalogue out.
    function test_addSearchResult_data() {
        return [
            { tag: "50 of 10000", available: 50, total: 10000, shown: true },
            { tag: "all but one unlisted", available: 9996, total: 10000, shown: true },
            { tag: "every song", available: 9997, total: 10000, shown: false },
            { tag: "more than the catalogue", available: 9998, total: 10000, shown: false },
            { tag: "nothing found", available: 0, total: 10000, shown: false }
        ]
    }
    function test_addSearchResult(data) {
        fillRows()
        var section = makeSection(true)
        var button = findChild(section, "blackListAddResult")
        compare(button.visible, false)

        karctrl.searchResultChanged(data.available, data.total)
        compare(button.visible, data.shown)
        if (!data.shown)
            return
        compare(button.text, "Add search result (" + data.available + ")")
        mouseClick(button)
        compare(karctrl.calls, [["blacklistAddSearchResult"]])

        // What the controller reports after adding: the result is gone.
        karctrl.searchResultChanged(0, data.total)
        compare(button.visible, false)
    }

    function test_buttonsHiddenWhileCollapsed() {
        fillRows()
        var section = makeSection(false)
        karctrl.searchResultChanged(50, 10000)
        compare(findChild(section, "blackListAddResult").visible, false)
        compare(findChild(section, "blackListClear").visible, false)
        compare(findChild(section, "blackListSort").visible, false)
        clickHeaderTitle(section)
        compare(findChild(section, "blackListAddResult").visible, true)
        compare(findChild(section, "blackListClear").visible, true)
        compare(findChild(section, "blackListSort").visible, true)
    }

    function test_clearList() {
        var section = makeSection(true)
        var button = findChild(section, "blackListClear")
        compare(button.visible, false)
        fillRows()
        compare(button.visible, true)
        mouseClick(button)
        compare(karctrl.calls, [["blacklistClear"]])
    }

    function test_rowPressTakesSelectionAndOffersRemove() {
        fillRows()
        var section = makeSection(true)
        var row = rowAt(section, 1)
        compare(findChild(row, "blackListRemove").visible, false)

        var taken = createTemporaryObject(spyComponent, test, { target: section, signalName: "selectionTaken" })
        mousePress(row, 200, 12)
        mouseRelease(row, 200, 12)
        compare(section.selected, true)
        compare(taken.count, 1)
        compare(findChild(rowAt(section, 0), "blackListRemove").visible, false)
        var remove = findChild(row, "blackListRemove")
        compare(remove.visible, true)
        compare(String(row.color), String(colorTheme.item.selectionColor))

        mouseClick(remove)
        compare(karctrl.calls, [["blacklistRemove", 202]])

        // Another list taking the selection hides this one's.
        section.selected = false
        compare(remove.visible, false)
    }

    function test_rowsShowTextsPlain() {
        fillRows()
        var section = makeSection(true)
        var row = rowAt(section, 2)
        var texts = []
        for (var i = 0; i < row.children.length; ++i) {
            var child = row.children[i]
            if (child.textFormat !== undefined && child.text !== undefined) {
                compare(child.textFormat, Text.PlainText)
                texts.push(String(child.text))
            }
        }
        compare(texts, ["303", "<b>Tagged</b>", "Markup & Co"])
    }

    function test_drop_data() {
        return [
            { tag: "song row", keys: ["opts"], opts: { num: 4321, value: 0 }, mime: {}, added: 4321 },
            { tag: "reserve row", keys: ["opts", "sourceIndex"], opts: undefined,
              mime: { opts: { num: 77 }, sourceIndex: 2 }, added: 77 },
            { tag: "number as text", keys: ["opts"], opts: { num: "512" }, mime: {}, added: 512 },
            { tag: "other key", keys: ["text/plain"], opts: { num: 4321 }, mime: {}, added: -1 },
            { tag: "no song", keys: ["opts"], opts: undefined, mime: {}, added: -1 },
            { tag: "no number", keys: ["opts"], opts: { key: 1 }, mime: {}, added: -1 },
            { tag: "not a number", keys: ["opts"], opts: { num: "abc" }, mime: {}, added: -1 },
            { tag: "zero", keys: ["opts"], opts: { num: 0 }, mime: {}, added: -1 },
            { tag: "fraction", keys: ["opts"], opts: { num: 12.5 }, mime: {}, added: -1 }
        ]
    }
    function test_drop(data) {
        fillRows()
        var section = makeSection(true)
        var source = createTemporaryObject(dragSourceComponent, test,
                                           { opts: data.opts, mime: data.mime, dragKeys: data.keys })
        // Below the last row: anywhere on the list counts.
        var target = section.mapToItem(test, 600, 200)
        source.Drag.active = true
        source.x = target.x
        source.y = target.y
        source.Drag.drop()
        source.Drag.active = false
        compare(karctrl.calls, data.added < 0 ? [] : [["blacklistAdd", data.added]])
    }
}
