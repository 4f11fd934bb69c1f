import QtQuick 2.4
import QtTest 1.1
import Velmora 1.0
import "qrc:/qml/qimmanager"

// The real window from the first-start size up, in English and in Russian: the controls of every
// section header, of the search filters and of the selected search row's option bar never lie
// over one another, never leave their strip, and every text stays inside its control. Each
// control is shown with the longest value it meets in use.
TestCase {
    id: test
    name: "HeaderLayout"
    width: 1920
    height: 1080
    when: windowShown
    visible: true

    Loader {
        id: loader
        active: false
        source: "qrc:/qml/qimmanager/Main.qml"
    }

    // The window's colours, for the parts made here outside the window.
    Loader {
        id: colorTheme
        property string currentThemeName: "white"
        source: "qrc:/qml/qimmanager/WhiteTheme.qml"
    }

    Component {
        id: spyComponent
        SignalSpy { }
    }

    function storeDefaults() {
        karsettings.setValue("main/theme", "white")
        karsettings.setValue("rpanel/visible", true)
        karsettings.setValue("reserv/sectionVisible", true)
        karsettings.setValue("blacklist/sectionVisible", true)
        karsettings.setValue("top100/sectionVisible", true)
        karsettings.setValue("favourite/sectionVisible", true)
        karsettings.setValue("multicast/sectionVisible", true)
        karsettings.setValue("blacklist/sortBy", 1)
    }

    function load(language, width, height) {
        verify(testLanguage.use(language), "the " + language + " texts")
        storeDefaults()
        loader.width = width
        loader.height = height
        loader.active = true
        tryCompare(loader, "status", Loader.Ready)
        waitForRendering(loader.item)
    }

    function cleanup() {
        loader.active = false
        testLanguage.use("en")
    }

    function part(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no item named " + name)
        return found
    }

    // What the window shows when a header is at its fullest: the black list with songs and a
    // search result of 8,537 songs to add, a long queue, a user with a long name.
    function fillHeaders() {
        var blacklist = part(loader.item, "blacklist")
        blacklist.enabledOnMachine = false
        blacklist.takeSearchResult(8537, 120000)
        blacklist.searchResultAddable = true
        part(blacklist, "blackListClear").visible = true
        var reserv = part(loader.item, "reserv")
        part(reserv, "clearButton").visible = true
        var total = part(reserv, "totalTime")
        total.visible = true
        total.text = reserv.totalText.replace(/[0-9:]+$/, "23:59:59")
    }

    function showUser(favourite, details) {
        favourite.userId = 7
        favourite.userName = "Александра Константиновна Преображенская-Рождественская"
        favourite.detailsMode = details
    }

    // A control is what takes a click or shows a text of its own; the parts inside it are its own.
    function isControl(item) {
        return item.hintText !== undefined || item.currentIndex !== undefined || item.valueUp !== undefined
                || item.placeholderText !== undefined || item.elide !== undefined
    }

    function controlsIn(item, found) {
        var children = item.children || []
        for (var i = 0; i < children.length; ++i) {
            var child = children[i]
            if (!child.visible || child.width <= 0 || child.opacity === 0)
                continue
            if (isControl(child))
                found.push(child)
            else
                controlsIn(child, found)
        }
        return found
    }

    function describe(item) {
        var text = item.text !== undefined ? item.text : item.currentText !== undefined ? item.currentText : ""
        return (item.objectName || "") + " \"" + text + "\""
    }

    function overlaps(a, b) {
        return a.x < b.x + b.width && b.x < a.x + a.width
                && a.y < b.y + b.height && b.y < a.y + a.height
    }

    // strip: the item the controls must stay inside; extra: controls of the window that lie over
    // that strip without being its children.
    function checkStrip(label, strip, extra, expected) {
        var controls = controlsIn(strip, []).concat(extra)
        var rects = controls.map(function(c) { return c.mapToItem(strip, 0, 0, c.width, c.height) })
        var names = controls.map(function(c) { return c.objectName })
        for (var e = 0; e < expected.length; ++e)
            verify(names.indexOf(expected[e]) >= 0, label + ": " + expected[e] + " is not shown")
        for (var i = 0; i < controls.length; ++i) {
            var r = rects[i]
            verify(r.x >= -0.5 && r.x + r.width <= strip.width + 0.5,
                   label + ": " + describe(controls[i]) + " leaves its strip: " + r.x + ".." + (r.x + r.width)
                   + " of " + strip.width)
            var text = controls[i].elide !== undefined ? controls[i] : findChild(controls[i], "caption")
            if (text && text.visible) {
                verify(text.contentWidth <= text.width + 1,
                       label + ": the text of " + describe(controls[i]) + " runs out of its control ("
                       + text.contentWidth + " > " + text.width + ")")
                // A button whose caption is cut short still tells its whole caption.
                if (text.truncated && controls[i].hintText !== undefined)
                    compare(controls[i].hintText, controls[i].text, label + ": the hint of " + describe(controls[i]))
            }
            for (var j = i + 1; j < controls.length; ++j)
                verify(!overlaps(r, rects[j]), label + ": " + describe(controls[i]) + " at " + r.x + ".."
                       + (r.x + r.width) + " lies over " + describe(controls[j]) + " at " + rects[j].x
                       + ".." + (rects[j].x + rects[j].width))
        }
    }

    function checkHeaders(label) {
        var main = loader.item
        fillHeaders()
        var favourite = part(main, "favourite")
        showUser(favourite, false)
        waitForRendering(main)
        var searchHeader = part(main, "searchField").parent.parent
        var toggler = part(main, "rpanelVisibilityToggler")
        checkStrip(label + ", reservation", part(main, "reserv").header, toggler.visible ? [toggler] : [],
                   ["clearButton", "totalTime"])
        checkStrip(label + ", search filters", searchHeader, [],
                   ["searchField", "fieldCombo", "typeCombo", "genreCombo"])
        checkStrip(label + ", black list", part(main, "blacklist").header, [],
                   ["blackListState", "blackListSort", "blackListAddResult", "blackListClear"])
        if (part(main, "rpanel").visible) {
            checkStrip(label + ", top list", part(main, "topsongs").header, [], [])
            checkStrip(label + ", favourites", favourite.header, [], ["addUserButton", "removeUserButton"])
            checkStrip(label + ", background audio", part(main, "bgaplayer").header, [], [])
            showUser(favourite, true)
            waitForRendering(main)
            checkStrip(label + ", favourites of a user", favourite.header, [], ["backButton", "userNameText"])
        }
    }

    // From the first-start size up, every 30 pixels, with the right panel and without it.
    function test_headers_data() {
        return [
            { tag: "en", language: "en", panel: true },
            { tag: "en without the right panel", language: "en", panel: false },
            { tag: "ru", language: "ru", panel: true },
            { tag: "ru without the right panel", language: "ru", panel: false }
        ]
    }
    function test_headers(data) {
        load(data.language, 1000, 560)
        if (!data.panel) {
            mouseClick(part(loader.item, "rpanelVisibilityToggler"))
            tryCompare(part(loader.item, "rpanel"), "width", 0)
        }
        for (var width = 1000; width <= 1920; width += 30) {
            loader.width = width
            checkHeaders(data.tag + " at " + width)
        }
    }

    // The selected search row's play button and option bar at their widest (a MIDI song with a
    // line count, in the favourites' song view) in a row as wide as the search list.
    Component {
        id: songItem
        QtObject {
            property string language: "en"
            property int num: 25307
            property int value: 0
            function showLineCountParameter() { return false }
            function tempoText() { return "-7" }
            function toneText() { return "+6" }
            function melodyText() { return language === "ru" ? "Нормально" : "Normal" }
            function lineCountText() { return language === "ru" ? "По умолчанию" : "Default" }
        }
    }

    Component {
        id: rowMaker
        Item {
            property var opts: null
            property int songType: MEDIA_TYPE_MIDI
            height: 56
        }
    }

    Component {
        id: rowControlsMaker
        SongRowControls { }
    }

    function test_optionBar_data() {
        return [
            { tag: "en", language: "en" },
            { tag: "ru", language: "ru" }
        ]
    }
    function test_optionBar(data) {
        load(data.language, 1000, 560)
        var main = loader.item
        var favourite = part(main, "favourite")
        showUser(favourite, true)
        var list = part(main, "songList")
        var song = createTemporaryObject(songItem, test, { language: data.language })
        var row = createTemporaryObject(rowMaker, list, { width: list.width, opts: song })
        // Gone before the window that holds its favourites.
        var controls = rowControlsMaker.createObject(test, { favourites: favourite, row: row })
        // Shown at once, not faded in.
        part(controls, "playButton").opacity = 1
        waitForRendering(main)
        checkStrip(data.tag + ", option bar", row, [],
                   ["playButton", "addButton", "tempoField", "keyField", "melodyField", "lineCountField",
                    "commentButton", "favouriteButton"])
        controls.destroy()
        wait(0)
    }

    // The mis-click that black-listed a whole search result: at the first-start size in Russian,
    // a press on the sort combo's arrow opens the combo, and no header button takes it.
    function test_sortArrowOpensTheCombo() {
        load("ru", 1000, 560)
        fillHeaders()
        var blacklist = part(loader.item, "blacklist")
        var combo = part(blacklist, "blackListSort")
        compare(combo.currentText, "По исполнителю")
        var buttons = ["blackListAddResult", "blackListClear"]
        var spies = buttons.map(function(name) {
            return createTemporaryObject(spyComponent, test,
                                         { target: part(blacklist, name), signalName: "clicked" })
        })
        waitForRendering(loader.item)
        var arrowX = combo.width - 10
        var arrowY = combo.height / 2
        mousePress(combo, arrowX, arrowY)
        verify(combo.pressed, "the press reached the combo")
        mouseRelease(combo, arrowX, arrowY)
        tryCompare(combo.__popup, "__popupVisible", true)
        for (var i = 0; i < spies.length; ++i)
            compare(spies[i].count, 0, buttons[i] + " took the click")
        combo.__popup.__dismissMenu()
        tryCompare(combo.__popup, "__popupVisible", false)
        compare(combo.currentText, "По исполнителю")
    }
}
