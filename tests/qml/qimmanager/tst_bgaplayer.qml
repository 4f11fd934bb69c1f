import QtQuick 2.4
import QtTest 1.2
import QtQuick.LocalStorage 2.0
import "qrc:/qml/qimmanager/playlist.js" as Playlist

// The background-audio section against a recording stand-in of the streaming server: which
// commands reach the machine, how playback moves on at the end of a file, and what survives
// re-creating the section.
TestCase {
    id: test
    name: "BGAPlayer"
    width: 420
    height: 480
    when: windowShown
    visible: true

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

    QtObject {
        id: karctrl
        property int playerState: 0
    }

    QtObject { id: blacklist; property bool selected: true }
    QtObject { id: favourite; property bool selected: true }
    QtObject { id: reserv; property bool selected: true }
    QtObject { id: mainFiter; property bool selected: true }
    QtObject { id: topsongs; property bool selected: true }

    QtObject {
        id: bgaServer
        property var calls: []
        property int machineState: 0
        property string failure: ""
        property var files: []
        signal progress(var current, var total)
        signal error(string message)
        signal stateChanged(int state)
        signal finished(bool canContinue)
        function state() { return machineState }
        function start(item) {
            calls.push("start " + item.filepath)
            // The real server reports a failed start from inside start().
            if (failure !== "")
                error(failure)
        }
        function pause() { calls.push("pause") }
        function resume() { calls.push("resume") }
        function stop() { calls.push("stop") }
        function setVolume(value) { calls.push("volume " + value) }
        function resetState() { calls.push("reset") }
        function buildFileList(urls) { return files }
    }

    Loader {
        id: loader
        // No height: the section chooses its own when it is created.
        width: test.width
        active: false
        source: "qrc:/qml/qimmanager/BGAPlayer.qml"
    }

    ListModel { id: scratch }

    property var section: loader.item

    function part(name) {
        var found = findChild(section, name)
        verify(found !== null, "no " + name)
        return found
    }

    // Rows appear once the list has laid itself out.
    function row(index) {
        var name = "playlistRow" + index
        tryVerify(function() { return findChild(section, name) !== null }, 1000, "no " + name)
        return findChild(section, name)
    }

    function entry(name) {
        return { "filepath": "/music/" + name + ".mp3", "artist": "Artist " + name, "title": "Title " + name }
    }

    function fill(names) {
        var items = []
        for (var i = 0; i < names.length; ++i)
            items.push(entry(names[i]))
        bgaServer.files = items
        section.appendFiles([])
    }

    function titles() {
        var model = part("playlistView").model
        var result = []
        for (var i = 0; i < model.count; ++i)
            result.push(model.get(i).title)
        return result
    }

    function machineReports(state) {
        bgaServer.machineState = state
        bgaServer.stateChanged(state)
    }

    function startStreaming(index) {
        section.playerStart(index)
        compare(section.currentPlayingIndex, index)
        bgaServer.calls = []
    }

    function create() {
        loader.active = true
        tryCompare(loader, "status", Loader.Ready)
        section.enable(true)
    }

    function storedDatabase() {
        return LocalStorage.openDatabaseSync("playlist", "1.0", "Playlist Database", 1000000)
    }

    function init() {
        // A test may have left the store unreadable on purpose.
        storedDatabase().transaction(function(tx) { tx.executeSql("DROP TABLE IF EXISTS playlist;") })
        scratch.clear()
        verify(Playlist.save(scratch))
        karsettings.setValue("multicast/sectionVisible", true)
        karsettings.setValue("multicast/random", false)
        karsettings.setValue("multicast/volume", 50)
        karctrl.playerState = 0
        bgaServer.machineState = 0
        bgaServer.failure = ""
        blacklist.selected = favourite.selected = reserv.selected = mainFiter.selected = topsongs.selected = true
        create()
        bgaServer.calls = []
    }

    // The section saves when it is destroyed, which the loader defers to the event loop.
    function cleanup() {
        loader.active = false
        wait(0)
    }

    function test_doubleClickStartsOnlyWhileKaraokeIdle_data() {
        return [
            { tag: "karaoke idle", playerState: 0, calls: ["stop", "volume 50", "start /music/b.mp3"], playing: 1 },
            { tag: "karaoke playing", playerState: 1, calls: [], playing: -1 },
            { tag: "karaoke paused", playerState: 2, calls: [], playing: -1 }
        ]
    }
    function test_doubleClickStartsOnlyWhileKaraokeIdle(data) {
        fill(["a", "b"])
        karctrl.playerState = data.playerState
        mouseDoubleClickSequence(row(1))
        compare(bgaServer.calls, data.calls)
        compare(section.currentPlayingIndex, data.playing)
    }

    // The server tells the end of our stream apart from other idle reports (its own tests).
    function test_endOfFileMovesOn_data() {
        return [
            { tag: "middle row", rows: 3, current: 1, random: false, draw: 0, next: 2 },
            { tag: "last row wraps to the top", rows: 3, current: 2, random: false, draw: 0, next: 0 },
            { tag: "one row repeats", rows: 1, current: 0, random: false, draw: 0, next: 0 },
            { tag: "random lowest draw", rows: 3, current: 1, random: true, draw: 0, next: 0 },
            { tag: "random highest draw", rows: 3, current: 0, random: true, draw: 0.9999999, next: 2 },
            { tag: "random out-of-range draw stays inside", rows: 3, current: 0, random: true, draw: 1, next: 2 },
            { tag: "random one row repeats", rows: 1, current: 0, random: true, draw: 0.9999999, next: 0 },
            { tag: "karaoke started meanwhile", rows: 3, current: 0, random: false, draw: -1, next: -1 }
        ]
    }
    function test_endOfFileMovesOn(data) {
        var names = ["a", "b", "c"].slice(0, data.rows)
        fill(names)
        part("randomSwitch").checked = data.random
        section.randomSource = function() { return data.draw }
        startStreaming(data.current)
        if (data.draw < 0)
            karctrl.playerState = 1
        bgaServer.finished(true)
        var expected = data.next < 0 ? ["reset", "stop"]
                                     : ["reset", "stop", "volume 50", "start /music/" + names[data.next] + ".mp3"]
        compare(bgaServer.calls, expected)
        compare(section.currentPlayingIndex, data.next)
    }

    function test_randomNeverLeavesTheList() {
        for (var count = 1; count <= 5; ++count) {
            for (var i = 0; i < 200; ++i) {
                var next = section.nextIndex(0, count, true, Math.random)
                verify(next >= 0 && next < count, "row " + next + " of " + count)
            }
        }
        compare(section.nextIndex(0, 0, true, Math.random), -1)
        compare(section.nextIndex(0, 0, false, Math.random), -1)
    }

    function test_randomOrderWithTheSectionsOwnSource() {
        fill(["a", "b", "c"])
        part("randomSwitch").checked = true
        startStreaming(0)
        for (var i = 0; i < 50; ++i) {
            bgaServer.finished(true)
            verify(section.currentPlayingIndex >= 0 && section.currentPlayingIndex < 3,
                   "row " + section.currentPlayingIndex)
        }
    }

    // The machine's state reports alone, idle included, never move playback on.
    function test_machineReportsAloneNeverMoveOn_data() {
        return [
            { tag: "idle", stopFirst: false, state: 1, playing: 0 },
            { tag: "idle after a stop by the user", stopFirst: true, state: 1, playing: -1 },
            { tag: "playing", stopFirst: false, state: 2, playing: 0 },
            { tag: "machine paused", stopFirst: false, state: 3, playing: 0 },
            { tag: "machine state unknown", stopFirst: false, state: 0, playing: 0 }
        ]
    }
    function test_machineReportsAloneNeverMoveOn(data) {
        fill(["a", "b"])
        startStreaming(0)
        if (data.stopFirst) {
            mouseClick(part("stopButton"))
            compare(bgaServer.calls, ["stop"])
            bgaServer.calls = []
        }
        machineReports(data.state)
        compare(bgaServer.calls, [])
        compare(section.currentPlayingIndex, data.playing)
    }

    // Switching rows while one streams: one start, and the reports that follow (idle for the
    // stopped stream, then playing) start nothing more.
    function test_switchingRowsStartsOnce() {
        fill(["a", "b", "c"])
        machineReports(2)
        startStreaming(0)
        mouseDoubleClickSequence(row(1))
        machineReports(1)
        machineReports(2)
        compare(bgaServer.calls, ["stop", "volume 50", "start /music/b.mp3"])
        compare(section.currentPlayingIndex, 1)
    }

    function test_volumeReachesTheMachineOnlyWhileStreaming() {
        fill(["a"])
        var slider = part("volumeSlider")
        slider.value = 30
        compare(bgaServer.calls, [])
        section.playerStart(0)
        compare(bgaServer.calls, ["stop", "volume 30", "start /music/a.mp3"])
        bgaServer.calls = []
        slider.value = 70
        compare(bgaServer.calls, ["volume 70"])
    }

    function test_restoringTheVolumeSendsNothing() {
        cleanup()
        karsettings.setValue("multicast/volume", 80)
        bgaServer.calls = []
        create()
        compare(part("volumeSlider").value, 80)
        compare(bgaServer.calls, [])
    }

    function test_storedVolumeIsKeptInRange_data() {
        return [
            { tag: "text", stored: "35", shown: 35 },
            { tag: "above", stored: 250, shown: 100 },
            { tag: "below", stored: -4, shown: 0 },
            { tag: "garbage", stored: "loud", shown: 50 }
        ]
    }
    function test_storedVolumeIsKeptInRange(data) {
        cleanup()
        karsettings.setValue("multicast/volume", data.stored)
        create()
        compare(part("volumeSlider").value, data.shown)
    }

    function errorBox() {
        return findChild(section, "errorBox")
    }

    function test_failingStartShowsTheReason() {
        fill(["a", "b"])
        startStreaming(0)
        bgaServer.failure = "failed to open file:\n\n/music/b.mp3"
        section.playerStart(1)
        var box = errorBox()
        verify(box !== null)
        compare(box.text, "Failed to start streaming operation:\n\nfailed to open file:\n\n/music/b.mp3")
        compare(box.title, "Unable to start streaming")
        verify(box.visible)
        box.close()
        // Nothing streams after the failure, so the machine's next idle report moves nowhere.
        compare(section.currentPlayingIndex, -1)
        compare(part("progressBar").visible, false)
        bgaServer.calls = []
        machineReports(1)
        compare(bgaServer.calls, [])
    }

    function test_playWhilePausedResumes() {
        fill(["a", "b"])
        startStreaming(0)
        mouseClick(row(1))
        mouseClick(part("pauseButton"))
        compare(section.paused, true)
        mouseClick(part("playButton"))
        compare(bgaServer.calls, ["pause", "resume"])
        compare(section.paused, false)
        compare(section.currentPlayingIndex, 0)
        bgaServer.calls = []
        mouseClick(part("playButton"))
        compare(bgaServer.calls, ["stop", "volume 50", "start /music/b.mp3"])
    }

    function test_transportWithoutAStreamingRowSendsNothing() {
        fill(["a"])
        section.playerPause()
        section.playerStop()
        section.playerResumeOrStart()
        compare(bgaServer.calls, [])
        compare(section.paused, false)
    }

    function test_progress_data() {
        return [
            { tag: "inside", current: 30, total: 100, shown: true, value: 30, maximum: 100 },
            { tag: "past the end", current: 150, total: 100, shown: true, value: 100, maximum: 100 },
            { tag: "no duration", current: 5, total: 0, shown: false, value: 0 },
            { tag: "negative duration", current: 5, total: -1, shown: false, value: 0 }
        ]
    }
    function test_progress(data) {
        var bar = part("progressBar")
        bgaServer.progress(10, 40)
        bgaServer.progress(data.current, data.total)
        compare(bar.visible, data.shown)
        compare(bar.value, data.value)
        if (data.shown)
            compare(bar.maximumValue, data.maximum)
    }

    // Every change to the bar redraws the window: a report that moves none of its pixels, or
    // comes while the section is closed, leaves it alone; opening the section shows the last one.
    function test_progressTouchesTheBarOnlyWhenItsPictureChanges() {
        var bar = part("progressBar")
        var total = 100 * bar.width // a pixel is 100 s
        bgaServer.progress(10, total)
        compare([bar.visible, bar.value, bar.maximumValue], [true, 10, total])
        bgaServer.progress(40, total)
        compare(bar.value, 10)
        bgaServer.progress(60, total)
        compare(bar.value, 60)
        section.sectionVisible = false
        bgaServer.progress(900, total)
        compare(bar.value, 60)
        section.sectionVisible = true
        compare([bar.visible, bar.value], [true, 900])
    }

    function test_stopClearsProgressAndPause() {
        fill(["a"])
        startStreaming(0)
        bgaServer.progress(10, 40)
        section.playerPause()
        mouseClick(part("stopButton"))
        compare(section.paused, false)
        compare(section.currentPlayingIndex, -1)
        compare(part("progressBar").visible, false)
        compare(part("progressBar").value, 0)
    }

    // The section only says it took the selection; which lists lose theirs is the window's table.
    function test_rowPressTakesTheSelection() {
        fill(["a", "b"])
        takenSpy.clear()
        mouseClick(row(1))
        compare(section.selected, true)
        compare(part("playlistView").currentIndex, 1)
        compare(takenSpy.count, 1)
        compare([blacklist.selected, favourite.selected, reserv.selected, mainFiter.selected,
                 topsongs.selected], [true, true, true, true, true])
    }

    SignalSpy { id: takenSpy; target: section; signalName: "selectionTaken" }

    // The switches read as every section reads them: a boolean or its text, anything else the
    // default (open, in order).
    function test_storedSwitchesReadAsTheOtherSections_data() {
        return [
            { tag: "booleans", open: false, random: true, shownOpen: false, shownRandom: true },
            { tag: "texts", open: "false", random: "true", shownOpen: false, shownRandom: true },
            { tag: "damaged", open: "0", random: "1", shownOpen: true, shownRandom: false }
        ]
    }
    function test_storedSwitchesReadAsTheOtherSections(data) {
        cleanup()
        karsettings.setValue("multicast/sectionVisible", data.open)
        karsettings.setValue("multicast/random", data.random)
        create()
        compare(section.sectionVisible, data.shownOpen)
        compare(part("randomSwitch").checked, data.shownRandom)
    }

    // Titles of the rows shown as streaming.
    function markedTitles() {
        var result = []
        for (var i = 0; i < part("playlistView").count; ++i) {
            if (String(row(i).rowTextColor) === "#056da9")
                result.push(titles()[i])
        }
        return result
    }

    // next: the file started when the streaming one ends afterwards.
    function test_removeKeepsTheMarkOnTheStreamingFile_data() {
        return [
            { tag: "a row above", streaming: 2, remove: 0, calls: [], marked: ["Title c"], next: "d" },
            { tag: "a row below", streaming: 1, remove: 3, calls: [], marked: ["Title b"], next: "c" },
            { tag: "the streaming row", streaming: 1, remove: 1, calls: ["stop"], marked: [], next: "" }
        ]
    }
    function test_removeKeepsTheMarkOnTheStreamingFile(data) {
        fill(["a", "b", "c", "d"])
        startStreaming(data.streaming)
        mouseClick(row(data.remove))
        mouseClick(findChild(row(data.remove), "removeButton"))
        compare(titles().length, 3)
        compare(bgaServer.calls, data.calls)
        compare(markedTitles(), data.marked)
        bgaServer.calls = []
        bgaServer.finished(true)
        compare(bgaServer.calls, data.next === "" ? ["reset"]
                                                  : ["reset", "stop", "volume 50", "start /music/" + data.next + ".mp3"])
    }

    function test_clearForgetsTheStreamingRowWithoutStopping() {
        fill(["a", "b"])
        startStreaming(1)
        mouseClick(part("clearButton"))
        compare(titles(), [])
        compare(section.currentPlayingIndex, -1)
        compare(bgaServer.calls, [])
    }

    function test_stopAfterClearStopsWhatTheMachinePlays_data() {
        return [
            { tag: "machine playing", state: 2, calls: ["stop"] },
            { tag: "machine paused", state: 3, calls: ["stop"] },
            { tag: "machine idle", state: 1, calls: [] },
            { tag: "machine state unknown", state: 0, calls: [] }
        ]
    }
    function test_stopAfterClearStopsWhatTheMachinePlays(data) {
        fill(["a", "b"])
        startStreaming(1)
        mouseClick(part("clearButton"))
        machineReports(data.state)
        bgaServer.calls = []
        mouseClick(part("stopButton"))
        compare(bgaServer.calls, data.calls)
        compare(section.currentPlayingIndex, -1)
        compare(section.paused, false)
    }

    // The stored playlist follows every edit while the section lives (a crash loses nothing).
    function test_everyEditIsStoredAtOnce_data() {
        return [
            { tag: "add files", edit: "filesDialog", stored: ["Title a", "Title b", "Title c", "Title e"] },
            { tag: "add folder", edit: "folderDialog", stored: ["Title a", "Title b", "Title c", "Title e"] },
            { tag: "remove", edit: "remove", stored: ["Title a", "Title c"] },
            { tag: "clear", edit: "clearButton", stored: [] }
        ]
    }
    function test_everyEditIsStoredAtOnce(data) {
        fill(["a", "b", "c"])
        verify(Playlist.load(scratch))
        compare(scratch.count, 3)
        if (data.edit === "remove") {
            mouseClick(row(1))
            mouseClick(findChild(row(1), "removeButton"))
        } else if (data.edit === "clearButton") {
            mouseClick(part("clearButton"))
        } else {
            bgaServer.files = [entry("e")]
            part(data.edit).accepted()
        }
        compare(titles(), data.stored)
        verify(Playlist.load(scratch))
        var stored = []
        for (var i = 0; i < scratch.count; ++i)
            stored.push(scratch.get(i).title)
        compare(stored, data.stored)
    }

    function test_disabledSectionIgnoresThePointer() {
        fill(["a"])
        section.enable(false)
        mouseDoubleClickSequence(row(0))
        compare(bgaServer.calls, [])
        compare(section.selected, false)
    }

    function test_sectionComesBackAsLeft() {
        fill(["a", "b", "c", "d"])
        mouseClick(row(1))
        mouseClick(findChild(row(1), "removeButton"))
        bgaServer.files = [entry("e"), { "filepath": "/music/x.mp3", "artist": "", "title": "x.mp3" }]
        section.appendFiles([])
        part("randomSwitch").checked = true
        part("volumeSlider").value = 35
        section.sectionVisible = false
        cleanup()
        create()
        compare(titles(), ["Title a", "Title c", "Title d", "Title e", "x.mp3"])
        var model = part("playlistView").model
        compare([model.get(4).filepath, model.get(4).artist], ["/music/x.mp3", ""])
        compare(model.get(0).filepath, "/music/a.mp3")
        compare(model.get(0).artist, "Artist a")
        compare(part("randomSwitch").checked, true)
        compare(part("volumeSlider").value, 35)
        compare(section.sectionVisible, false)
        compare(section.height, section.minimumHeight)
        section.sectionVisible = true
        cleanup()
        create()
        compare(section.height, section.minimumHeight + 300)
    }

    // A save that fails part-way must leave the playlist stored before it.
    function test_failedSaveKeepsTheStoredPlaylist() {
        scratch.clear()
        scratch.append(entry("a"))
        scratch.append(entry("b"))
        verify(Playlist.save(scratch))
        var failing = {
            count: 3,
            get: function(i) {
                if (i === 1)
                    throw new Error("disk full")
                return entry("new" + i)
            }
        }
        compare(Playlist.save(failing), false)
        verify(Playlist.load(scratch))
        compare(scratch.count, 2)
        compare([scratch.get(0).title, scratch.get(1).title], ["Title a", "Title b"])
        scratch.remove(0)
        verify(Playlist.save(scratch))
        verify(Playlist.load(scratch))
        compare(scratch.count, 1)
        compare(scratch.get(0).title, "Title b")
    }

    // Rows written by something else may hold NULLs; they must not show as "null".
    function test_loadTakesNullColumnsAsEmpty() {
        storedDatabase().transaction(function(tx) {
            tx.executeSql("INSERT INTO playlist VALUES (NULL,?,NULL,NULL);", ["/music/bare.mp3"])
        })
        verify(Playlist.load(scratch))
        compare(scratch.count, 1)
        compare([scratch.get(0).filepath, scratch.get(0).artist, scratch.get(0).title], ["/music/bare.mp3", "", ""])
    }

    // Another program holding the store may keep the window waiting only briefly.
    function test_storeWaitsBrieflyForALock() {
        var timeout = -1
        storedDatabase().transaction(function(tx) {
            timeout = tx.executeSql("PRAGMA busy_timeout;").rows.item(0).timeout
        })
        compare(timeout, 200)
    }

    function storedTitles() {
        var result = []
        storedDatabase().readTransaction(function(tx) {
            var rows = tx.executeSql("SELECT title FROM playlist ORDER BY id;").rows
            for (var i = 0; i < rows.length; ++i)
                result.push(rows.item(i).title)
        })
        return result
    }

    // A store that cannot be read is reported once and then neither written by edits nor at the
    // end: what it holds may still be read by a later start.
    function test_unreadableStoreIsLeftAlone() {
        cleanup()
        storedDatabase().transaction(function(tx) {
            tx.executeSql("DROP TABLE playlist;")
            tx.executeSql("CREATE TABLE playlist(id INTEGER PRIMARY KEY,filepath TEXT,title TEXT);")
            for (var i = 1; i <= 3; ++i)
                tx.executeSql("INSERT INTO playlist(filepath,title) VALUES (?,?);", ["/old/" + i + ".mp3", "Old " + i])
        })
        create()
        var box = part("storeErrorBox")
        verify(box.visible)
        compare(box.title, "Background Audio")
        verify(box.text.indexOf("\"playlist\"") > 0, box.text)
        verify(box.text.indexOf("no such column: artist") > 0, box.text)
        compare(titles(), [])
        box.close()

        fill(["a", "b", "c"])
        mouseClick(row(1))
        mouseClick(findChild(row(1), "removeButton"))
        compare(storedTitles(), ["Old 1", "Old 2", "Old 3"])
        mouseClick(part("clearButton"))
        compare(box.visible, false)
        cleanup()
        compare(storedTitles(), ["Old 1", "Old 2", "Old 3"])
    }

    // A long title and artist both stay inside the row, each elided, at any width of the column.
    function test_longTagsElideInsideTheRow() {
        var longText = "Ансамбль песни и пляски имени Александрова, хор и оркестр"
        bgaServer.files = [{ "filepath": "/music/long.mp3", "artist": longText, "title": longText }]
        section.appendFiles([])
        var line = row(0)
        var texts = []
        for (var i = 0; i < line.children.length; ++i)
            if (line.children[i].text === longText)
                texts.push(line.children[i])
        compare(texts.length, 2)
        for (var j = 0; j < texts.length; ++j) {
            verify(texts[j].truncated, "not elided: " + j)
            verify(texts[j].x + texts[j].width <= line.width, "past the row's edge: " + j)
        }
        verify(texts[0].x + texts[0].width <= texts[1].x, "title and artist overlap")
    }
}
