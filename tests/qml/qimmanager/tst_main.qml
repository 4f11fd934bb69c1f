import QtQuick 2.4
import QtTest 1.1
import Velmora 1.0
import "qrc:/qml/qimmanager/comments.js" as Comments

// The main window's root: it loads from the program's resources, takes the controller's and the
// settings' values into the settings dialog, hands the dialog's changes on, routes the
// controller's notifications to the sections, and keeps its own layout rules.
TestCase {
    id: test
    name: "Main"
    width: 1300
    height: 780
    when: windowShown
    visible: true

    Loader {
        id: loader
        width: test.width
        height: test.height
        active: false
        source: "qrc:/qml/qimmanager/Main.qml"
    }

    function findItem(item, matches) {
        var children = item.children || []
        for (var i = 0; i < children.length; ++i) {
            var child = children[i]
            if (matches(child))
                return child
            var found = findItem(child, matches)
            if (found)
                return found
        }
        return null
    }

    function findText(item, objectText) {
        return findItem(item, function(child) {
            return child.text !== undefined && String(child.text).indexOf(objectText) === 0
        })
    }

    function part(name) {
        var found = findChild(loader.item, name)
        verify(found !== null, "no item named " + name)
        return found
    }

    function storeDefaults() {
        karsettings.setValue("main/theme", "black")
        karsettings.setValue("main/language", 31)
        karsettings.setValue("rpanel/visible", true)
        karsettings.setValue("reserv/sectionVisible", true)
        karsettings.setValue("top100/sectionVisible", true)
        karsettings.setValue("favourite/sectionVisible", true)
        karsettings.setValue("multicast/sectionVisible", true)
    }

    function load() {
        loader.active = true
        tryCompare(loader, "status", Loader.Ready)
        waitForRendering(loader.item)
    }

    // Destroys the window and starts it again with what store() leaves in the settings.
    function restart(store) {
        loader.active = false
        if (store)
            store()
        load()
    }

    function init() {
        loader.width = test.width
        storeDefaults()
        load()
    }

    function cleanup() {
        loader.active = false
    }

    function test_settingsTakeStoredValues() {
        compare(settings.theme, "black")
        compare(settings.language, 31)
        compare(settings.melodyVolume, karctrl.volume)
        compare(settings.capitalizeArtistNames, karctrl.capitalizeArtists)
    }

    function test_dialogChangesReachControllerAndSettings() {
        settings.melodyVolume = 3
        compare(karctrl.volume, 3)
        settings.languageChanged(96)
        compare(karsettings.value("main/language"), 96)
        settings.themeChanged("white")
        compare(karsettings.value("main/theme"), "white")
        settings.capitalizeArtistNamesChanged(false)
        compare(karctrl.capitalizeArtists, false)
        settings.capitalizeArtistNamesChanged(true)
        compare(settings.capitalizeArtistNames, true)
    }

    // One list at a time shows its selection. Each row says which lists are left selected when
    // the named one takes the selection, all of them having been selected before. Two asymmetries
    // are the window's own: nothing clears the background music's list, and that list leaves the
    // top list selected.
    function test_oneSelectedList_data() {
        var lists = ["search", "reserv", "blacklist", "favourite", "topsongs", "bgaplayer"]
        var rows = [
            { tag: "search", take: function(l) { l.selectThisList() }, kept: ["search", "bgaplayer"] },
            { tag: "reserv", take: function(l) { l.select() }, kept: ["reserv", "bgaplayer"] },
            { tag: "blacklist", take: function(l) { l.select() }, kept: ["blacklist", "bgaplayer"] },
            { tag: "favourite", take: function(l) { l.takeSelection() }, kept: ["favourite", "bgaplayer"] },
            { tag: "topsongs", take: function(l) { l.select() }, kept: ["topsongs", "bgaplayer"] },
            { tag: "bgaplayer", take: function(l) { l.selectRow(-1) }, kept: ["bgaplayer", "topsongs"] }
        ]
        for (var i = 0; i < rows.length; ++i)
            rows[i].lists = lists
        return rows
    }
    function test_oneSelectedList(data) {
        for (var i = 0; i < data.lists.length; ++i)
            part(data.lists[i]).selected = true
        data.take(part(data.tag))
        for (var j = 0; j < data.lists.length; ++j)
            compare(part(data.lists[j]).selected, data.kept.indexOf(data.lists[j]) >= 0, data.lists[j])
    }

    function test_songCounterNeedsWidth_data() {
        return [
            { tag: "1210", width: 1210, shown: false },
            { tag: "1211", width: 1211, shown: true }
        ]
    }
    function test_songCounterNeedsWidth(data) {
        loader.width = data.width
        var counter = findText(loader.item, "Song counter:")
        verify(counter !== null)
        compare(counter.visible, data.shown)
        compare(part("lastSongDateText").visible, data.shown)
    }

    function test_storedThemeAtStart_data() {
        return [
            { tag: "white", stored: "white", name: "white", file: "WhiteTheme.qml", bg: "#efeff0" },
            { tag: "black", stored: "black", name: "black", file: "BlackTheme.qml", bg: "#2d2d30" },
            { tag: "unknown", stored: "pink", name: "white", file: "WhiteTheme.qml", bg: "#efeff0" },
            { tag: "letter case counts", stored: "Black", name: "white", file: "WhiteTheme.qml", bg: "#efeff0" },
            { tag: "empty", stored: "", name: "white", file: "WhiteTheme.qml", bg: "#efeff0" }
        ]
    }
    function test_storedThemeAtStart(data) {
        restart(function() { karsettings.setValue("main/theme", data.stored) })
        var theme = part("colorTheme")
        compare(theme.currentThemeName, data.name)
        verify(String(theme.source).indexOf(data.file) >= 0, String(theme.source))
        compare(String(loader.item.color), data.bg)
    }

    function test_changeThemeAtRunTime_data() {
        return [
            { tag: "black", name: "black", result: "black" },
            { tag: "white", name: "white", result: "white" },
            { tag: "unknown", name: "blue", result: "white" }
        ]
    }
    function test_changeThemeAtRunTime(data) {
        var theme = part("colorTheme")
        theme.changeTheme(data.name)
        compare(theme.currentThemeName, data.result)
        compare(String(theme.item.bgColor), data.result === "black" ? "#2d2d30" : "#efeff0")
    }

    // Presses the splitter and moves the pointer by the given steps, each relative to the press.
    function dragSplitter(steps) {
        var split = part("reservSplit")
        var start = split.mapToItem(loader.item, split.width / 2, split.height / 2)
        mousePress(loader.item, start.x, start.y)
        for (var i = 0; i < steps.length; ++i)
            mouseMove(loader.item, start.x, start.y + steps[i])
        mouseRelease(loader.item, start.x, start.y + steps[steps.length - 1])
    }

    function test_splitterResizesReservationSection_data() {
        return [
            { tag: "down a little", steps: [40], grow: 40 },
            { tag: "up a little", steps: [-40], grow: -40 },
            { tag: "several moves add up", steps: [20, 50, 30], grow: 30 },
            { tag: "up past the limit", steps: [-600], height: 100 },
            { tag: "down past the limit", steps: [600], height: 480 },
            { tag: "past the limit and back", steps: [600, 100], grow: 100 }
        ]
    }
    function test_splitterResizesReservationSection(data) {
        var reserv = part("reserv")
        tryCompare(reserv, "height", 30 + 164)
        verify(part("reservSplit").enabled)
        var expected = data.height !== undefined ? data.height : 30 + 164 + data.grow
        dragSplitter(data.steps)
        compare(reserv.height, expected)
        compare(reserv.sectionHeight, expected)
    }

    function test_splitterDoesNothingWhileCollapsed_data() {
        return [
            { tag: "collapsed at start", atStart: true },
            { tag: "collapsed later", atStart: false }
        ]
    }
    function test_splitterDoesNothingWhileCollapsed(data) {
        if (data.atStart)
            restart(function() { karsettings.setValue("reserv/sectionVisible", false) })
        var reserv = part("reserv")
        reserv.sectionVisible = false
        tryCompare(reserv, "height", 30)
        var sectionHeight = reserv.sectionHeight
        compare(part("reservSplit").enabled, false)
        dragSplitter([100])
        wait(150)
        compare(reserv.height, 30)
        compare(reserv.sectionHeight, sectionHeight)

        // Expanding brings the splitter back.
        reserv.sectionVisible = true
        verify(part("reservSplit").enabled)
    }

    function rightSections() {
        return { "topsongs": part("topsongs"), "favourite": part("favourite"), "bgaplayer": part("bgaplayer") }
    }

    function test_rightPanelSharesItsHeight_data() {
        return [
            { tag: "all expanded", collapsed: [] },
            { tag: "top songs collapsed", collapsed: ["topsongs"] },
            { tag: "two collapsed", collapsed: ["topsongs", "bgaplayer"] }
        ]
    }
    function test_rightPanelSharesItsHeight(data) {
        var panel = part("rpanel")
        var sections = rightSections()
        for (var i = 0; i < data.collapsed.length; ++i)
            sections[data.collapsed[i]].sectionVisible = false
        var rest = panel.height
        for (var name in sections) {
            if (!sections[name].sectionVisible)
                rest -= sections[name].minimumHeight
        }
        var share = rest / (3 - data.collapsed.length)
        for (name in sections) {
            var section = sections[name]
            tryCompare(section, "height", section.sectionVisible ? share : section.minimumHeight, 1000, name)
        }
        var bottom = sections.bgaplayer.y + sections.bgaplayer.height
        verify(Math.abs(bottom - panel.height) < 1, "sections fill the panel: " + bottom)
    }

    function test_lastCollapsedSectionOpensAnother_data() {
        return [
            { tag: "top songs last", order: ["favourite", "bgaplayer", "topsongs"], reopened: "bgaplayer" },
            { tag: "favourites last", order: ["topsongs", "bgaplayer", "favourite"], reopened: "bgaplayer" },
            { tag: "background audio last", order: ["topsongs", "favourite", "bgaplayer"], reopened: "favourite" }
        ]
    }
    function test_lastCollapsedSectionOpensAnother(data) {
        var panel = part("rpanel")
        var sections = rightSections()
        for (var i = 0; i < data.order.length; ++i)
            sections[data.order[i]].sectionVisible = false
        for (var name in sections)
            compare(sections[name].sectionVisible, name === data.reopened, name)
        var reopened = sections[data.reopened]
        var others = 0
        for (name in sections) {
            if (name !== data.reopened)
                others += sections[name].minimumHeight
        }
        tryCompare(reopened, "height", panel.height - others)
    }

    function test_hiddenRightPanelStaysHidden() {
        restart(function() { karsettings.setValue("rpanel/visible", false) })
        var panel = part("rpanel")
        compare(panel.visible, false)
        tryCompare(panel, "width", 0)

        // Shown again it takes less room than at a fresh start.
        var toggler = part("rpanelVisibilityToggler")
        mouseClick(toggler, toggler.width / 2, toggler.height / 2)
        compare(panel.visible, true)
        tryCompare(panel, "width", 300)

        mouseClick(toggler, toggler.width / 2, toggler.height / 2)
        compare(panel.visible, false)
        tryCompare(panel, "width", 0)

        restart()
        compare(part("rpanel").visible, false)
        compare(karsettings.value("rpanel/visible"), false)
    }

    function test_rightPanelStoresTheUsersChoice_data() {
        return [
            { tag: "shown", clicks: 0, shown: true },
            { tag: "hidden", clicks: 1, shown: false },
            { tag: "hidden and shown again", clicks: 2, shown: true }
        ]
    }
    function test_rightPanelStoresTheUsersChoice(data) {
        var panel = part("rpanel")
        compare(panel.visible, true)
        compare(panel.width, 350)
        var toggler = part("rpanelVisibilityToggler")
        for (var i = 0; i < data.clicks; ++i)
            mouseClick(toggler, toggler.width / 2, toggler.height / 2)
        karsettings.setValue("rpanel/visible", "unset")
        loader.active = false
        tryVerify(function() { return karsettings.value("rpanel/visible") !== "unset" }, 2000)
        compare(karsettings.value("rpanel/visible"), data.shown)
    }

    function test_playerFollowsController() {
        var player = part("player")
        karctrl.playerStateChanged(KarCtrl.Playing)
        compare(player.action, "pause")
        karctrl.playerSongChanged(321, "Singer", "Song")
        verify(findText(player, "321 - Song - Singer") !== null)
        karctrl.playerPositionChanged(61, 120)
        verify(findText(player, "01:01") !== null)
        verify(findText(player, "00:59") !== null)
        karctrl.playerOptionChanged({ "tempoText": "+3", "toneText": "-2", "melodyText": "Loud" })
        var tempo = findChild(player, "tempoField")
        compare(tempo.value, "+3")
        compare(findChild(player, "keyField").value, "-2")
        compare(findChild(player, "melodyField").value, "Loud")

        // A changed reserve list refreshes the button from the controller's real state: idle
        // with nothing reserved plays the last song.
        karctrl.reservChanged()
        compare(karctrl.playerState, KarCtrl.Idle)
        compare(player.action, "playlast")
        compare(tempo.value, "Tempo")
    }

    function test_controllerValuesReachTheDialog() {
        karctrl.karIpChanged("127.0.0.9")
        compare(settings.ipAddress, "127.0.0.9")
        karctrl.volumeChanged(1)
        compare(settings.melodyVolume, 1)
        karctrl.capitalizeArtistsChanged(!settings.capitalizeArtistNames)
        var flipped = settings.capitalizeArtistNames
        karctrl.capitalizeArtistsChanged(!flipped)
        compare(settings.capitalizeArtistNames, !flipped)
    }

    function test_topListReachesTopSongs() {
        var rows = findChild(part("topsongs"), "topSongsRows")
        verify(rows !== null)
        karctrl.topSongsListChanged([{ "num": 101, "title": "A", "artist": "B" },
                                     { "num": 102, "title": "C", "artist": "D" }])
        compare(rows.count, 2)
        karctrl.topSongsListChanged([])
        compare(rows.count, 0)
    }

    function countDisabled(item) {
        var count = item.enabled ? 0 : 1
        for (var i = 0; i < item.children.length; ++i)
            count += countDisabled(item.children[i])
        return count
    }

    // Background audio needs the machine ready; every other state disables its controls.
    function test_backgroundAudioOnlyWhenReady_data() {
        return [
            { tag: "discovering", state: 0, ready: false },
            { tag: "online", state: 2, ready: false },
            { tag: "offline", state: 3, ready: false },
            { tag: "error", state: 4, ready: false },
            { tag: "indexing", state: 6, ready: false },
            { tag: "ready", state: 7, ready: true }
        ]
    }
    function test_backgroundAudioOnlyWhenReady(data) {
        var audio = part("bgaplayer")
        karctrl.stateChanged(7)
        var whenReady = countDisabled(audio)
        karctrl.stateChanged(3)
        verify(countDisabled(audio) > whenReady, "offline disables more than ready")
        karctrl.stateChanged(data.state)
        compare(countDisabled(audio) === whenReady, data.ready)
    }

    // The search list reads the store again, so its next rows show the imported texts.
    function test_importedCommentsAreStored() {
        karctrl.importComments({ "1001": "first", "1002": "second <b>" })
        compare(Comments.getComment(1001), "first")
        compare(Comments.getComment(1002), "second <b>")
        compare(part("search").commentOf(1002), "second <b>")
    }
}
