import QtQuick 2.4
import QtTest 1.1
import QtQuick.LocalStorage 2.0
import Velmora 1.0
import "qrc:/qml/qimmanager"
import "qrc:/qml/qimmanager/playlist.js" as Playlist

// A double-click on an image button, as an operator's hand makes it: the window lays out and
// draws between the two clicks, so after a removal the next row's button may already stand under
// the pointer when the second click comes. The stand-in machine answers at once: a removal it is
// told of leaves its list at once, as the real one's report soon does.
TestCase {
    id: test
    name: "DoubleClick"
    width: 1000
    height: 600
    when: windowShown
    visible: true

    QtObject {
        id: karctrl
        property var calls: []
        property var played: []
        property int playerState: KarCtrl.Idle
        property int totalReserveListDuration: 0
        property int volume: 2
        signal blackListStateChanged(bool enabled)
        signal searchResultChanged(int available, int total)
        signal songListsCleared()
        function log(name, args) {
            calls.push(name + "(" + Array.prototype.slice.call(args).join(",") + ")")
        }
        // The player bar.
        function reservCount() { return 0 }
        function playLast() { log("playLast", arguments) }
        function next() { log("next", arguments) }
        function pause() { log("pause", arguments) }
        function stop() { log("stop", arguments) }
        function rewind() { log("rewind", arguments) }
        function tempDown() { log("tempDown", arguments) }
        function tempUp() { log("tempUp", arguments) }
        function toneDown() { log("toneDown", arguments) }
        function toneUp() { log("toneUp", arguments) }
        function melodyDown() { log("melodyDown", arguments) }
        function melodyUp() { log("melodyUp", arguments) }
        // The reservation queue.
        function reserv(num, key, tempo, melody, lineCount) { log("reserv", arguments) }
        function priorityReserv(num, key, tempo, melody, lineCount) { log("priorityReserv", arguments) }
        function reservClear() { log("reservClear", arguments) }
        function reservMoveUp(pos) {
            log("reservMoveUp", arguments)
            if (pos > 0 && pos < reservModel.count)
                reservModel.move(pos, pos - 1, 1)
        }
        function reservMoveDown(pos) {
            log("reservMoveDown", arguments)
            if (pos >= 0 && pos + 1 < reservModel.count)
                reservModel.move(pos, pos + 1, 1)
        }
        function reservRemove(pos) {
            log("reservRemove", arguments)
            if (pos >= 0 && pos < reservModel.count)
                reservModel.remove(pos)
        }
        function modifyReserveTempo(pos, v) { log("modifyReserveTempo", arguments) }
        function modifyReserveKey(pos, v) { log("modifyReserveKey", arguments) }
        function modifyReserveMelody(pos, v) { log("modifyReserveMelody", arguments) }
        function modifyReserveLineCount(pos, v) { log("modifyReserveLineCount", arguments) }
        // The black list.
        function blackListState() { return true }
        function setBlackListState(enabled) { log("setBlackListState", arguments) }
        function blacklistSort(flags) { }
        function blacklistClear() { log("blacklistClear", arguments) }
        function blacklistAddSearchResult() { log("blacklistAddSearchResult", arguments) }
        function blacklistAdd(num) { log("blacklistAdd", arguments) }
        function blacklistRemove(num) {
            log("blacklistRemove", arguments)
            for (var i = 0; i < blacklistModel.count; ++i) {
                if (blacklistModel.get(i).num === num) {
                    blacklistModel.remove(i)
                    return
                }
            }
        }
        // Favourites.
        function askForUserName(question) { return { "accepted": false, "text": "" } }
        function confirm(question) { return false }
        function playOrReserv(num, songopts, lineCount) { played.push([num, songopts, lineCount]) }
    }

    QtObject {
        id: bgaServer
        property var calls: []
        property var files: []
        signal progress(var current, var total)
        signal error(string message)
        signal stateChanged(int state)
        signal finished(bool canContinue)
        function state() { return 0 }
        function start(item) { calls.push("start " + item.filepath) }
        function pause() { calls.push("pause") }
        function resume() { calls.push("resume") }
        function stop() { calls.push("stop") }
        function setVolume(value) { calls.push("volume " + value) }
        function resetState() { calls.push("reset") }
        function buildFileList(urls) { return files }
    }

    FakeSettings { id: karsettings }
    Loader {
        id: colorTheme
        property string currentThemeName: "white"
        source: "qrc:/qml/qimmanager/WhiteTheme.qml"
    }
    HintPopup { id: hintPopup }
    CustomComboBoxStyle { id: customComboBoxStyle }
    Item {
        id: filter
        signal commentChanged(int songNumber, string value)
        signal favouriteChanged()
    }
    QtObject { id: topsongs; property bool selected: true }
    QtObject { id: mainFiter; property bool selected: true }
    QtObject { id: blacklist; property bool selected: true }
    QtObject { id: reserv; property bool selected: true }
    QtObject {
        id: favourite
        property bool selected: true
        property bool detailsMode: false
        function isFavourite(num) { return false }
        function toggle(num, opts) { }
    }

    // The song item every list's rows carry: options that step within the machine's ranges and
    // pack the way the real ones do.
    Component {
        id: songItem
        QtObject {
            property int num: 0
            property int packed: 0
            property int tempo: (packed << 24) >> 24
            property int key: (packed << 16) >> 24
            property int melody: (packed << 8) >> 24
            property int lineCount: 0
            readonly property int value: (tempo & 0xFF) | ((key & 0xFF) << 8) | ((melody & 0xFF) << 16)
            function resetValue() { tempo = 0; key = 0; melody = 0 }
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

    ListModel { id: reservModel }
    ListModel { id: emptyPlaylist }
    ListModel { id: blacklistModel }
    ListModel {
        id: favoritesModel
        function clear() {
            if (count > 0)
                remove(0, count)
        }
        function append(number, options) {
            insert(count, { "num": number, "title": "Title " + number, "artist": "Artist " + number,
                            "type": MEDIA_TYPE_MIDI,
                            "opts": songItem.createObject(favoritesModel, { "num": number, "packed": options }) })
        }
        function sort(flags) { }
    }

    Component { id: playerComponent; Player { } }
    Component { id: reservComponent; Reserv { width: 900; height: 400 } }
    Component { id: blackListComponent; BlackList { width: 900 } }
    Component { id: favouriteComponent; Favourite { width: 400; height: 500 } }
    Component { id: bgaComponent; BGAPlayer { width: 420 } }

    readonly property var songNumbers: [101, 102, 103, 104]

    // Rows whose button removes its own row. An array model is built anew on every change, so
    // the click destroys the row, and the button in it, before its handler returns.
    property var entries: []
    property var removedEntries: []
    property bool entriesStep: false
    ListView {
        id: selfRemovingList
        x: 500
        width: 300
        height: 200
        model: test.entries
        delegate: Item {
            width: 300
            height: 24
            ButtonImage {
                objectName: "selfRemoving" + index
                anchors.fill: parent
                source: "images/itemremove"
                text: "Remove " + modelData
                stepping: test.entriesStep
                onClicked: {
                    test.removedEntries = test.removedEntries.concat([modelData])
                    test.entries = test.entries.filter(function(e) { return e !== modelData })
                }
            }
        }
    }

    function child(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function make(component) {
        var section = createTemporaryObject(component, test)
        verify(section !== null)
        waitForRendering(section)
        return section
    }

    function rowOf(section, listName, index) {
        var list = child(section, listName)
        list.forceLayout()
        var row = list.itemAtIndex(index)
        verify(row !== null, "row " + index)
        return row
    }

    // One frame at least: the window lays out and draws what the click changed.
    function letTheWindowDraw() {
        waitForRendering(test, 300)
        wait(20)
    }

    // Both clicks land on the same window point, wherever the rows went in between.
    function doubleClickAt(item) {
        var p = item.mapToItem(test, item.width / 2, item.height / 2)
        mouseMove(test, p.x, p.y)
        mousePress(test, p.x, p.y)
        mouseRelease(test, p.x, p.y)
        letTheWindowDraw()
        mousePress(test, p.x, p.y)
        mouseDoubleClick(test, p.x, p.y)
        mouseRelease(test, p.x, p.y)
        letTheWindowDraw()
    }

    function favouritesStore() {
        return LocalStorage.openDatabaseSync("favourites", "3.0", "Favourite Database", 1000000)
    }
    function storedFavouriteSongs() {
        var list = []
        favouritesStore().readTransaction(function(tx) {
            var rs = tx.executeSql("SELECT songnum,songopts FROM usersongs ORDER BY songnum")
            for (var i = 0; i < rs.rows.length; ++i)
                list.push(rs.rows.item(i).songnum + ":" + rs.rows.item(i).songopts)
        })
        return list
    }

    // --- each section made and drawn, with its first row selected

    function showReservations() {
        for (var i = 0; i < songNumbers.length; ++i) {
            var n = songNumbers[i]
            reservModel.append({ num: n, type: MEDIA_TYPE_MIDI, title: "Title " + n, artist: "Artist " + n,
                                 bvocal: false, duration: 180,
                                 opts: songItem.createObject(test, { num: n, packed: 0x010000 }) })
        }
        var section = make(reservComponent)
        mouseClick(rowOf(section, "reservList", 0), 200, 10)
        letTheWindowDraw()
        return section
    }

    function showBlackList() {
        karsettings.store["blacklist/sectionVisible"] = true
        for (var i = 0; i < songNumbers.length; ++i) {
            var n = songNumbers[i]
            blacklistModel.append({ num: n, title: "Title " + n, artist: "Artist " + n,
                                    opts: songItem.createObject(test, { num: n }) })
        }
        var section = make(blackListComponent)
        mouseClick(rowOf(section, "blackListRows", 0), 200, 12)
        letTheWindowDraw()
        return section
    }

    function showFavourites() {
        favouritesStore().transaction(function(tx) {
            tx.executeSql("CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY,username TEXT,usernote TEXT);")
            tx.executeSql("CREATE TABLE IF NOT EXISTS usersongs(id INTEGER,songnum INTEGER,songopts INTEGER);")
            tx.executeSql("INSERT INTO users VALUES(1,'Anna','');")
            for (var i = 0; i < songNumbers.length; ++i)
                tx.executeSql("INSERT INTO usersongs VALUES(1,?,0);", [songNumbers[i]])
        })
        var section = make(favouriteComponent)
        section.openUser(0)
        section.takeSelection()
        letTheWindowDraw()
        mouseClick(rowOf(section, "songList", 0), 200, 12)
        letTheWindowDraw()
        return section
    }

    function showPlaylist() {
        var items = []
        for (var i = 0; i < songNumbers.length; ++i)
            items.push({ "filepath": "/music/" + songNumbers[i] + ".mp3", "artist": "Artist", "title": "Title " + songNumbers[i] })
        bgaServer.files = items
        Playlist.save(emptyPlaylist)
        var section = make(bgaComponent)
        section.enable(true)
        section.appendFiles([])
        letTheWindowDraw()
        mouseClick(rowOf(section, "playlistView", 0), 100, 12)
        letTheWindowDraw()
        return section
    }

    function showPlayer() {
        var player = make(playerComponent)
        letTheWindowDraw()
        return player
    }

    function show(section) {
        switch (section) {
        case "reservation": return showReservations()
        case "black list": return showBlackList()
        case "favourites": return showFavourites()
        case "playlist": return showPlaylist()
        case "player": return showPlayer()
        }
        fail("no section " + section)
    }

    function withHint(item, hint) {
        if (item.hintText === hint && item.stepping !== undefined)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = withHint(item.children[i], hint)
            if (found)
                return found
        }
        return null
    }

    // The selected (first) row's part, or a part of the section itself; the transport buttons
    // are known by their hints.
    function buttonOf(section, name, data) {
        if (data.hint !== undefined) {
            var button = withHint(section, data.hint)
            verify(button !== null, "no button " + data.hint)
            return button
        }
        if (data.field !== undefined) {
            var holder = data.list !== undefined ? rowOf(section, data.list, 0) : section
            return child(child(holder, data.field), name)
        }
        if (data.list !== undefined)
            return child(rowOf(section, data.list, 0), name)
        return child(section, name)
    }

    // What reached the machine or the store, and what the section still lists.
    function outcome(section, data) {
        switch (data.section) {
        case "reservation": return { sent: karctrl.calls, rows: reservModel.count }
        case "black list": return { sent: karctrl.calls, rows: blacklistModel.count }
        case "favourites": return { sent: storedFavouriteSongs(), rows: favoritesModel.count }
        case "playlist": return { sent: bgaServer.calls, rows: child(section, "playlistView").count }
        case "player": return { sent: karctrl.calls, rows: 0 }
        }
    }

    function init() {
        karctrl.calls = []
        karctrl.played = []
        karctrl.playerState = KarCtrl.Idle
        karsettings.store = {}
        reservModel.clear()
        blacklistModel.clear()
        favoritesModel.clear()
        bgaServer.calls = []
        bgaServer.files = []
        entries = []
        removedEntries = []
        favouritesStore().transaction(function(tx) {
            tx.executeSql("DROP TABLE IF EXISTS usersongs;")
            tx.executeSql("DROP TABLE IF EXISTS users;")
        })
        mouseMove(test, test.width - 1, test.height - 1)
    }

    // Removing, clearing and skipping act once for a double-click; a step is taken once per
    // click. sent: what reached the machine (or the favourites store, or the streaming server);
    // rows: what the section lists afterwards.
    function test_doubleClick_data() {
        var stored = function(nums) { return nums.map(function(n) { return n + ":0" }) }
        return [
            { tag: "reservation ×", section: "reservation", list: "reservList", button: "removeButton",
              sent: ["reservRemove(0)"], rows: 3 },
            { tag: "black list ×", section: "black list", list: "blackListRows", button: "blackListRemove",
              sent: ["blacklistRemove(101)"], rows: 3 },
            { tag: "favourites ×", section: "favourites", list: "songList", button: "removeSongButton",
              sent: stored([102, 103, 104]), rows: 3 },
            { tag: "background-music playlist ×", section: "playlist", list: "playlistView", button: "removeButton",
              sent: [], rows: 3 },
            { tag: "Play next", section: "player", hint: "Play next", sent: ["next()"], rows: 0 },
            { tag: "stop", section: "player", hint: "Stop", sent: ["stop()"], rows: 0 },
            { tag: "play", section: "player", hint: "Play last", sent: ["playLast()"], rows: 0 },
            { tag: "rewind", section: "player", hint: "Rewind to start", sent: ["rewind()"], rows: 0 },
            { tag: "reservation clear", section: "reservation", button: "clearButton",
              sent: ["reservClear()"], rows: 4 },
            { tag: "player tempo +", section: "player", field: "tempoField", button: "plusButton",
              sent: ["tempUp()", "tempUp()"], rows: 0 },
            { tag: "player key −", section: "player", field: "keyField", button: "minusButton",
              sent: ["toneDown()", "toneDown()"], rows: 0 },
            { tag: "player melody +", section: "player", field: "melodyField", button: "plusButton",
              sent: ["melodyUp()", "melodyUp()"], rows: 0 },
            { tag: "reservation tempo +", section: "reservation", list: "reservList", field: "tempoField",
              button: "plusButton", sent: ["modifyReserveTempo(0,1)", "modifyReserveTempo(0,2)"], rows: 4 },
            { tag: "reservation key −", section: "reservation", list: "reservList", field: "keyField",
              button: "minusButton", sent: ["modifyReserveKey(0,-1)", "modifyReserveKey(0,-2)"], rows: 4 },
            { tag: "favourites key +", section: "favourites", list: "songList", field: "keyField",
              button: "plusButton", sent: ["101:512", "102:0", "103:0", "104:0"], rows: 4 }
        ]
    }
    function test_doubleClick(data) {
        var section = show(data.section)
        var button = buttonOf(section, data.button, data)
        verify(button.visible, data.button + " shown")
        karctrl.calls = []
        bgaServer.calls = []
        doubleClickAt(button)
        var result = outcome(section, data)
        compare(result.sent, data.sent)
        compare(result.rows, data.rows)
        // The second click stays with the button: the row beneath never plays its song.
        compare(karctrl.played, [])
    }

    // A favourites song below the selected one: the first click selects it, the selected row
    // above shrinks and the clicked one grows and moves up, so the second click lands on its
    // lower part. The whole row takes presses, and the double-click plays (or reserves) that
    // song with its options, as a search row's does.
    function test_doubleClickOnTheFavouriteBelowTheSelectedOne_data() {
        return [
            { tag: "under the title", x: 0.45 },
            { tag: "under the artist", x: 0.85 }
        ]
    }
    function test_doubleClickOnTheFavouriteBelowTheSelectedOne(data) {
        var section = showFavourites()
        var list = child(section, "songList")
        compare(list.currentIndex, 0)
        var below = rowOf(section, "songList", 1)
        var p = below.mapToItem(test, below.width * data.x, below.height / 2)
        mousePress(test, p.x, p.y)
        mouseRelease(test, p.x, p.y)
        letTheWindowDraw()
        compare(list.currentIndex, 1)
        verify(below.mapFromItem(test, p.x, p.y).y > 24, "the second click lands below the row's first line")
        mousePress(test, p.x, p.y)
        mouseDoubleClick(test, p.x, p.y)
        mouseRelease(test, p.x, p.y)
        compare(karctrl.played, [[102, 0, 0]])
        compare(list.currentIndex, 1)
    }

    // A button whose click takes its own row away touches nothing of itself afterwards: a
    // warning fails the run.
    function test_buttonThatRemovesItsOwnRow_data() {
        return [
            { tag: "removing", stepping: false, removed: ["a"] },
            { tag: "stepping", stepping: true, removed: ["a", "b"] }
        ]
    }
    function test_buttonThatRemovesItsOwnRow(data) {
        entriesStep = data.stepping
        entries = ["a", "b", "c"]
        letTheWindowDraw()
        var button = child(selfRemovingList, "selfRemoving0")
        doubleClickAt(child(button, "caption"))
        compare(removedEntries, data.removed)
        compare(entries.length, 3 - data.removed.length)
    }
}
