import QtQuick 2.4
import QtTest 1.1
import QtQuick.LocalStorage 2.0
import Velmora 1.0
import "qrc:/qml/qimmanager"

// The favourites section against its own store: the one-time carry-over from the older store,
// the user list (add, find, delete), drops, and one user's songs with their options.
TestCase {
    id: test
    name: "Favourite"
    width: 400
    height: 420
    when: windowShown
    visible: true

    // Stand-ins for the window around the section; the prompts answer what a test sets.
    QtObject {
        id: karctrl
        property var nameAnswer: ({ "accepted": true, "text": "" })
        property bool confirmAnswer: false
        property var questions: []
        property var played: []
        signal songListsCleared()
        function askForUserName(question) { questions.push(question); return nameAnswer }
        function confirm(question) { questions.push(question); return confirmAnswer }
        function playOrReserv(num, songopts, lineCount) { played.push([num, songopts, lineCount]) }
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
        function setText(text) {}
        function close() {}
    }
    Item {
        id: filter
        property int favouriteChanges: 0
        signal favouriteChanged()
        signal commentChanged(int songNumber, string value)
        onFavouriteChanged: ++favouriteChanges
    }
    Component {
        id: spyComponent
        SignalSpy { }
    }

    QtObject { id: topsongs; property bool selected: true }
    QtObject { id: blacklist; property bool selected: true }
    QtObject { id: reserv; property bool selected: true }
    QtObject { id: mainFiter; property bool selected: true }
    CustomComboBoxStyle { id: customComboBoxStyle }

    // The section's song list: records what it is told and shows rows with song items that
    // step and pack their options the way the real ones do.
    ListModel {
        id: favoritesModel
        property var calls: []
        function clear() {
            calls.push("clear")
            if (count > 0)
                remove(0, count)
        }
        function append(number, options) {
            calls.push("append " + number + " " + options)
            insert(count, { "num": number, "title": "Title " + number, "artist": "Artist",
                            "type": number < 200 ? MEDIA_TYPE_MIDI : MEDIA_TYPE_LIVE,
                            "opts": songItem.createObject(favoritesModel, { "num": number, "packed": options }) })
        }
        function sort(flags) { calls.push("sort " + flags) }
    }
    Component {
        id: songItem
        QtObject {
            property int num: 0
            property int packed: 0
            property int tempo: (packed << 24) >> 24
            property int key: (packed << 16) >> 24
            property int melody: (packed << 8) >> 24
            readonly property int value: (tempo & 0xFF) | ((key & 0xFF) << 8) | ((melody & 0xFF) << 16)
            function tempoUp() { tempo = Math.min(7, tempo + 1) }
            function tempoDown() { tempo = Math.max(-7, tempo - 1) }
            function toneUp() { key = Math.min(6, key + 1) }
            function toneDown() { key = Math.max(-6, key - 1) }
            function melodyUp() { melody = Math.min(3, melody + 1) }
            function melodyDown() { melody = Math.max(0, melody - 1) }
            function tempoText() { return "tempo " + tempo }
            function toneText() { return "key " + key }
            function melodyText() { return "melody " + melody }
        }
    }

    Component {
        id: favouriteComponent
        Favourite { width: 350 }
    }

    // What another list's row carries when it is dragged here.
    Item {
        id: songDrag
        property var opts: null
        width: 1
        height: 1
        Drag.keys: ["opts"]
    }

    function newStore() {
        return LocalStorage.openDatabaseSync("favourites", "3.0", "Favourite Database", 1000000)
    }
    function legacyStore() {
        return LocalStorage.openDatabaseSync("favourite2", "2.0", "Favourite Database", 1000000)
    }
    function run(store, statements) {
        store.transaction(function(tx) {
            for (var i = 0; i < statements.length; ++i)
                tx.executeSql(statements[i][0], statements[i].slice(1))
        })
    }
    function rows(store, statement) {
        var list = []
        store.transaction(function(tx) {
            var rs = tx.executeSql(statement)
            for (var i = 0; i < rs.rows.length; ++i) {
                var row = rs.rows.item(i)
                var fields = []
                for (var name in row)
                    fields.push(row[name])
                list.push(fields.join(":"))
            }
        })
        return list
    }
    function tableExists(store, table) {
        return rows(store, "SELECT name FROM sqlite_master WHERE type='table' AND name='" + table + "'").length === 1
    }
    function storedUsers() { return rows(newStore(), "SELECT id,username FROM users ORDER BY id") }
    function storedNames() { return rows(newStore(), "SELECT username FROM users ORDER BY id") }
    function storedSongs() { return rows(newStore(), "SELECT id,songnum,songopts FROM usersongs ORDER BY id,songnum") }

    function createNewTables() {
        run(newStore(), [["CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY,username TEXT,usernote TEXT);"],
                         ["CREATE TABLE IF NOT EXISTS usersongs(id INTEGER,songnum INTEGER,songopts INTEGER);"],
                         ["CREATE UNIQUE INDEX IF NOT EXISTS user_song_index ON usersongs(id,songnum);"]])
    }
    // Users get ids 1, 2, ... in the order given.
    function storeUsers(names) {
        createNewTables()
        for (var i = 0; i < names.length; ++i)
            run(newStore(), [["INSERT INTO users VALUES(?,?,?);", i + 1, names[i], ""]])
    }
    function storeSongs(songs) {
        for (var i = 0; i < songs.length; ++i)
            run(newStore(), [["INSERT INTO usersongs VALUES(?,?,?);", songs[i][0], songs[i][1], songs[i][2]]])
    }
    // The older store's tables have no keys: nothing kept it from holding a doubled id.
    function storeLegacy(users, songs) {
        var statements = [["CREATE TABLE IF NOT EXISTS users(id INTEGER,username TEXT,usernote TEXT);"],
                          ["CREATE TABLE IF NOT EXISTS usersongs(id INTEGER,songnum INTEGER,songopts INTEGER);"]]
        for (var i = 0; i < users.length; ++i)
            statements.push(["INSERT INTO users VALUES(?,?,?);", users[i][0], users[i][1], users[i][2]])
        for (var j = 0; j < songs.length; ++j)
            statements.push(["INSERT INTO usersongs VALUES(?,?,?);", songs[j][0], songs[j][1], songs[j][2]])
        run(legacyStore(), statements)
    }

    function child(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function load() {
        var section = createTemporaryObject(favouriteComponent, test)
        verify(section !== null)
        // Rows and buttons take their places with the first frame.
        waitForRendering(section)
        return section
    }
    function userRow(section, row) {
        var list = child(section, "userList")
        list.currentIndex = row
        return list.currentItem
    }

    function dropOn(item, x, y, payload) {
        var point = item.mapToItem(test, x, y)
        songDrag.opts = payload
        songDrag.x = point.x
        songDrag.y = point.y
        songDrag.Drag.active = true
        songDrag.Drag.drop()
        songDrag.Drag.active = false
    }

    function init() {
        run(newStore(), [["DROP TABLE IF EXISTS usersongs;"], ["DROP TABLE IF EXISTS users;"]])
        run(legacyStore(), [["DROP TABLE IF EXISTS usersongs;"], ["DROP TABLE IF EXISTS users;"]])
        karsettings.setValue("favourite/sectionVisible", true)
        karsettings.setValue("songview/sortBy", 0)
        karctrl.questions = []
        karctrl.played = []
        karctrl.confirmAnswer = false
        favoritesModel.clear()
        favoritesModel.calls = []
        filter.favouriteChanges = 0
        topsongs.selected = blacklist.selected = reserv.selected = mainFiter.selected = true
    }

    function test_carryOver_data() {
        return [
            { tag: "nothing older: empty tables, nothing carried",
              legacy: null, current: null,
              users: [], songs: [], legacyUsers: [], legacySongs: [], chosen: "" },
            { tag: "older users keep their ids, songs start with plain options, older store emptied",
              legacy: { users: [[7, "Anna", ""], [12, "Boris", ""]], songs: [[7, 100, 66051], [7, 200, 5], [12, 100, 9]] },
              current: null,
              users: ["7:Anna", "12:Boris"], songs: ["7:100:0", "7:200:0", "12:100:0"],
              legacyUsers: [], legacySongs: [], chosen: "Boris" },
            { tag: "a store with a user is never filled, the older one stays",
              legacy: { users: [[7, "Anna", ""]], songs: [[7, 100, 1]] },
              current: { users: ["Dina"], songs: [] },
              users: ["1:Dina"], songs: [], legacyUsers: ["7:Anna"], legacySongs: ["7:100:1"], chosen: "Dina" },
            { tag: "older songs without users carry nothing",
              legacy: { users: [], songs: [[7, 100, 1]] }, current: null,
              users: [], songs: [], legacyUsers: [], legacySongs: ["7:100:1"], chosen: "" },
            { tag: "a copy failing half-way leaves the new store empty and the older one whole",
              legacy: { users: [[5, "Anna", ""], [5, "Boris", ""]], songs: [[5, 100, 1]] }, current: null,
              users: [], songs: [], legacyUsers: ["5:Anna", "5:Boris"], legacySongs: ["5:100:1"], chosen: "",
              fails: true }
        ]
    }
    function test_carryOver(data) {
        if (data.current !== null) {
            storeUsers(data.current.users)
            storeSongs(data.current.songs)
        }
        if (data.legacy !== null)
            storeLegacy(data.legacy.users, data.legacy.songs)

        // The second start must find everything as the first one left it.
        for (var start = 1; start <= 2; ++start) {
            if (data.fails)
                ignoreWarning(new RegExp("carrying over the older favourites failed"))
            var section = load()
            verify(tableExists(newStore(), "users") && tableExists(newStore(), "usersongs"))
            compare(storedUsers(), data.users, "start " + start)
            compare(storedSongs(), data.songs, "start " + start)
            compare(section.userName, data.chosen, "start " + start)
            if (data.legacy !== null) {
                compare(rows(legacyStore(), "SELECT id,username FROM users"), data.legacyUsers, "start " + start)
                compare(rows(legacyStore(), "SELECT id,songnum,songopts FROM usersongs"), data.legacySongs, "start " + start)
            }
            section.destroy()
            wait(0)
        }
    }

    function test_addUser_data() {
        return [
            { tag: "an exact name adds nothing and becomes current",
              existing: ["Anna", "Boris"], answer: { accepted: true, text: "Anna" },
              names: ["Anna", "Boris"], chosen: "Anna", row: 0 },
            { tag: "another letter case is another user",
              existing: ["Anna", "Boris"], answer: { accepted: true, text: "anna" },
              names: ["Anna", "Boris", "anna"], chosen: "anna", row: 2 },
            { tag: "the last name starting with the entry ends current",
              existing: ["Anna", "Anna Maria", "Boris"], answer: { accepted: true, text: "Anna" },
              names: ["Anna", "Anna Maria", "Boris"], chosen: "Anna Maria", row: 1 },
            { tag: "surrounding blanks are trimmed",
              existing: ["Anna"], answer: { accepted: true, text: "  Boris \t" },
              names: ["Anna", "Boris"], chosen: "Boris", row: 1 },
            { tag: "blanks only add nothing",
              existing: ["Anna", "Boris"], answer: { accepted: true, text: "   " },
              names: ["Anna", "Boris"], chosen: "Boris", row: 1 },
            { tag: "a cancelled prompt adds nothing",
              existing: ["Anna", "Boris"], answer: { accepted: false, text: "Carl" },
              names: ["Anna", "Boris"], chosen: "Boris", row: 1 },
            { tag: "pattern characters in a name are plain text",
              existing: ["C++ (live)", "Boris"], answer: { accepted: true, text: "C++ (live)" },
              names: ["C++ (live)", "Boris"], chosen: "C++ (live)", row: 0 },
            { tag: "the first user of an empty list",
              existing: [], answer: { accepted: true, text: "Anna" },
              names: ["Anna"], chosen: "Anna", row: 0 }
        ]
    }
    function test_addUser(data) {
        storeUsers(data.existing)
        var section = load()
        karctrl.nameAnswer = data.answer
        mouseClick(child(section, "addUserButton"))
        compare(karctrl.questions, ["Enter user name:"])
        compare(storedNames(), data.names)
        compare(section.userName, data.chosen)
        compare(child(section, "userList").currentIndex, data.row)
        compare(section.userId, data.names.length > 0 ? parseInt(storedUsers()[data.row], 10) : -1)
    }

    function test_deleteUser_data() {
        var anna = [1, 100, 0], borisFirst = [2, 100, 3], borisSecond = [2, 200, 0]
        return [
            { tag: "declined keeps the user and the songs", existing: ["Anna", "Boris"], confirm: false,
              songs: [anna, borisFirst, borisSecond], names: ["Anna", "Boris"],
              left: ["1:100:0", "2:100:3", "2:200:0"], chosen: "Boris" },
            { tag: "confirmed removes the user with the songs", existing: ["Anna", "Boris"], confirm: true,
              songs: [anna, borisFirst, borisSecond], names: ["Anna"], left: ["1:100:0"], chosen: "Anna" },
            { tag: "the last user leaves nobody chosen", existing: ["Boris"], confirm: true,
              songs: [[1, 100, 3]], names: [], left: [], chosen: "" },
            { tag: "a delete the store refuses keeps the songs too", existing: ["Anna", "Boris"], confirm: true,
              refuse: true, songs: [anna, borisFirst, borisSecond], names: ["Anna", "Boris"],
              left: ["1:100:0", "2:100:3", "2:200:0"], chosen: "Boris" }
        ]
    }
    function test_deleteUser(data) {
        storeUsers(data.existing)
        storeSongs(data.songs)
        if (data.refuse) {
            run(newStore(), [["CREATE TRIGGER refuse BEFORE DELETE ON users BEGIN SELECT RAISE(ABORT, 'refused'); END;"]])
            ignoreWarning(new RegExp("removing user .* failed"))
        }
        var section = load()
        karctrl.confirmAnswer = data.confirm
        mouseClick(child(section, "removeUserButton"))
        compare(karctrl.questions, ["Remove Boris?"])
        compare(storedNames(), data.names)
        compare(storedSongs(), data.left)
        compare(section.userName, data.chosen)
        compare(child(section, "userList").currentIndex, data.names.length - 1)
        compare(child(section, "removeUserButton").visible, data.names.length > 0)
    }

    // The confirmation shows its text as plain text, so the name goes into it as typed: not
    // escaped, not dropped.
    function test_deleteUserNamedInMarkup() {
        var name = "<h1>Big</h1><font color=\"red\">Вася</font><img src=\"singer.png\"> & Co"
        storeUsers([name])
        var section = load()
        karctrl.confirmAnswer = false
        mouseClick(child(section, "removeUserButton"))
        compare(karctrl.questions, ["Remove " + name + "?"])
        compare(storedNames(), [name])
    }

    function test_dropOnUserList_data() {
        return [
            { tag: "a song on a user row", row: 0, below: false, payload: { num: 100, value: 66051 },
              songs: ["1:100:66051"] },
            { tag: "a song of the top list has plain options", row: 1, below: false,
              payload: { num: 200, key: 0, tempo: 0, melody: 0 }, songs: ["2:200:0"] },
            { tag: "below the last row nothing", row: 1, below: true, payload: { num: 100, value: 5 }, songs: [] },
            { tag: "something that is no song", row: 0, below: false, payload: { title: "x" }, songs: [] }
        ]
    }
    function test_dropOnUserList(data) {
        storeUsers(["Anna", "Boris"])
        var section = load()
        var row = userRow(section, data.row)
        dropOn(row, 30, data.below ? row.height * 3 : row.height / 2, data.payload)
        compare(storedSongs(), data.songs)
        compare(filter.favouriteChanges, data.songs.length)
        compare(section.detailsMode, false)
    }

    function openFirstUser(section) {
        var row = userRow(section, 0)
        mouseDoubleClick(row, 30, row.height / 2)
        verify(section.detailsMode)
        waitForRendering(section)
    }

    function test_openUserListsTheirSongs() {
        storeUsers(["Anna", "Boris"])
        storeSongs([[1, 100, 3], [1, 200, 66051], [2, 300, 0]])
        var section = load()
        openFirstUser(section)
        compare(section.userName, "Anna")
        compare(favoritesModel.calls, ["clear", "append 100 3", "append 200 66051", "sort " + SORTBY_NUMBER])
        compare(child(section, "userNameText").visible, true)
        compare(child(section, "userNameText").text, "Anna")
        verify(!child(section, "userList").visible)
        verify(!child(section, "addUserButton").visible)

        mouseClick(child(section, "backButton"))
        verify(!section.detailsMode)
        verify(child(section, "userList").visible)
        compare(child(section, "userList").width, child(section, "songList").width)
    }

    // The controller empties the lists when the machine comes back: an open user's songs come
    // back with their options; the user list alone leaves the song list alone.
    function test_listsClearedRefillsTheOpenUser() {
        storeUsers(["Anna", "Boris"])
        storeSongs([[1, 100, 3], [1, 200, 66051]])
        var section = load()
        karctrl.songListsCleared()
        compare(favoritesModel.calls, [])

        openFirstUser(section)
        favoritesModel.clear()
        favoritesModel.calls = []
        karctrl.songListsCleared()
        // Refilled as on entering the user: in the order the sort combo shows.
        compare(favoritesModel.calls, ["clear", "append 100 3", "append 200 66051", "sort " + SORTBY_NUMBER])
        compare(favoritesModel.count, 2)
    }

    // The same song again replaces its options; the song area takes drops anywhere.
    function test_dropOnSongsKeepsLatestOptions() {
        storeUsers(["Anna", "Boris"])
        var section = load()
        openFirstUser(section)
        var songs = child(section, "songList")
        dropOn(songs, 30, 10, { num: 100, value: 1 })
        dropOn(songs, 30, songs.height - 10, { num: 100, value: 131072 })
        compare(storedSongs(), ["1:100:131072"])
        compare(favoritesModel.count, 1)
        compare(favoritesModel.calls.slice(-3), ["clear", "append 100 131072", "sort " + SORTBY_NUMBER])
        compare(filter.favouriteChanges, 2)
    }

    function test_toggleFollowsTheChosenUser() {
        storeUsers(["Anna"])
        storeSongs([[1, 100, 0]])
        var section = load()
        // Outside the song list the option bar has no favourites to show.
        compare(section.isFavourite(100), false)
        openFirstUser(section)
        compare(section.isFavourite(100), true)
        compare(section.isFavourite(200), false)
        section.toggle(200, 5)
        compare(storedSongs(), ["1:100:0", "1:200:5"])
        compare(section.isFavourite(200), true)
        section.toggle(100, 7)
        compare(storedSongs(), ["1:200:5"])
        compare(filter.favouriteChanges, 2)
    }

    function selectSong(section, row) {
        var list = child(section, "songList")
        list.forceLayout()
        var item = list.itemAtIndex(row)
        mousePress(item, 60, 12)
        mouseRelease(item, 60, 12)
        waitForRendering(section)
        return item
    }

    function test_songRowOptionsAreStoredAtOnce() {
        storeUsers(["Anna"])
        storeSongs([[1, 100, 0x10000], [1, 200, 0]])
        var section = load()
        openFirstUser(section)
        var taken = createTemporaryObject(spyComponent, test, { target: section, signalName: "selectionTaken" })
        var row = selectSong(section, 0)
        verify(section.selected)
        compare(taken.count, 1)
        compare(row.height, Math.round(scalingFactor * 78))

        var steps = [
            { field: "tempoField", plus: true, text: "tempo 1", stored: "1:100:65537" },
            { field: "keyField", plus: false, text: "key -1", stored: "1:100:130817" },
            { field: "melodyField", plus: true, text: "melody 2", stored: "1:100:196353" }
        ]
        for (var i = 0; i < steps.length; ++i) {
            var field = child(row, steps[i].field)
            verify(field.visible, steps[i].field)
            if (steps[i].plus)
                field.valueUp()
            else
                field.valueDown()
            compare(field.value, steps[i].text)
            compare(storedSongs(), [steps[i].stored, "1:200:0"])
        }

        mouseClick(child(row, "removeSongButton"))
        compare(storedSongs(), ["1:200:0"])
        compare(favoritesModel.count, 1)
        compare(filter.favouriteChanges, 1)

        // Only a MIDI song has a melody to set.
        row = selectSong(section, 0)
        verify(child(row, "tempoField").visible)
        verify(!child(row, "melodyField").visible)
        mouseDoubleClick(row, 60, 12)
        compare(karctrl.played, [[200, 0, 0]])
    }

    function test_sortChoiceRestoredWithoutSorting_data() {
        return [
            { tag: "by number", stored: 0, restored: 0 },
            { tag: "by title", stored: 2, restored: 2 },
            { tag: "an unknown choice", stored: 9, restored: 0 }
        ]
    }
    function test_sortChoiceRestoredWithoutSorting(data) {
        karsettings.setValue("songview/sortBy", data.stored)
        var section = load()
        compare(child(section, "sortCombo").currentIndex, data.restored)
        // Outside one user's songs a new choice is only remembered.
        child(section, "sortCombo").currentIndex = 1
        compare(favoritesModel.calls, [])
        section.destroy()
        wait(0)
        compare(parseInt(karsettings.value("songview/sortBy"), 10), 1)
    }

    // After a restart the songs come in the order the restored combo names.
    function test_enteringAUserAppliesTheStoredSort() {
        karsettings.setValue("songview/sortBy", 1)
        storeUsers(["Anna"])
        storeSongs([[1, 300, 0], [1, 100, 0]])
        var section = load()
        openFirstUser(section)
        compare(child(section, "sortCombo").currentIndex, 1)
        compare(favoritesModel.calls[favoritesModel.calls.length - 1], "sort " + SORTBY_ARTIST)
    }

    // The artist keeps a margin to the panel's edge, and the selected row's remove button
    // covers none of it.
    function test_songRowArtistStaysClear_data() {
        return [ { tag: "not selected", selected: false }, { tag: "selected", selected: true } ]
    }
    function test_songRowArtistStaysClear(data) {
        storeUsers(["Anna"])
        storeSongs([[1, 100, 0]])
        var section = load()
        openFirstUser(section)
        section.selected = data.selected
        var list = child(section, "songList")
        list.currentIndex = 0
        var row = list.currentItem
        waitForRendering(section)
        var artist = child(row, "songArtist")
        var right = artist.x + artist.width
        verify(right <= row.width - 6, "the artist ends at " + right + " of " + row.width)
        var remove = child(row, "removeSongButton")
        compare(remove.visible, data.selected)
        if (data.selected)
            verify(right <= remove.x, "the artist ends at " + right + ", the button begins at " + remove.x)
    }

    function test_sortChoiceSortsTheSongs() {
        storeUsers(["Anna"])
        var section = load()
        openFirstUser(section)
        var combo = child(section, "sortCombo")
        var choices = [[1, SORTBY_ARTIST], [2, SORTBY_TITLE], [0, SORTBY_NUMBER]]
        for (var i = 0; i < choices.length; ++i) {
            combo.currentIndex = choices[i][0]
            compare(favoritesModel.calls[favoritesModel.calls.length - 1], "sort " + choices[i][1])
        }
    }

    function test_sectionHeight_data() {
        return [
            { tag: "stored expanded", stored: true, expanded: true, height: 330, toggled: 30 },
            { tag: "stored collapsed", stored: false, expanded: false, height: 30, toggled: 330 },
            // Neither a boolean nor its text: the section opens as on a first start.
            { tag: "a damaged value", stored: "1", expanded: true, height: 330, toggled: 30 }
        ]
    }
    function test_sectionHeight(data) {
        karsettings.setValue("favourite/sectionVisible", data.stored)
        var section = load()
        compare(section.height, data.height)
        compare(section.minimumHeight, 30)
        section.sectionVisible = !data.expanded
        compare(section.height, data.toggled)
        section.destroy()
        wait(0)
        compare(karsettings.value("favourite/sectionVisible"), !data.expanded)
    }

    function test_userRowClickTakesTheSelection() {
        storeUsers(["Anna", "Boris"])
        var section = load()
        compare(section.userName, "Boris")
        var row = userRow(section, 0)
        child(section, "userList").currentIndex = 1
        var taken = createTemporaryObject(spyComponent, test, { target: section, signalName: "selectionTaken" })
        mouseClick(row, 30, row.height / 2)
        compare(section.userName, "Anna")
        compare(child(section, "userList").currentIndex, 0)
        verify(section.selected)
        compare(taken.count, 1)
    }
}
