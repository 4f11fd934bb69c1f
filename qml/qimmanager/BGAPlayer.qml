import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3
import QtQuick.Dialogs 1.1
import "playlist.js" as Playlist
import "helpers.js" as Helpers

// The background-audio section: a playlist of local files that the machine plays as background
// music, streamed one at a time while the karaoke player is idle.
CollapsibleSection {
    id: root

    property bool selected: false
    // The list took the window's selection: the window clears the lists its rule names.
    signal selectionTaken()
    property int currentPlayingIndex: -1
    property bool paused: false
    // False when the stored playlist could not be read: it is then never written over.
    property bool storeLoaded: false
    // Replaceable so that the random order can be checked with known draws.
    property var randomSource: Math.random
    // The machine's last position report, in seconds; total 0 when there is none to show.
    property real progressCurrent: 0
    property real progressTotal: 0

    readonly property bool streaming: currentPlayingIndex > -1
    readonly property int karaokeIdle: 0
    readonly property int bgaPlaying: 2
    readonly property int bgaPaused: 3

    title: qsTr("Background Audio")
    settingsKey: "multicast/sectionVisible"
    // The add buttons and the random switch stay in sight when the section is closed.
    minimumHeight: header.minimizedSectionHeight + bottomPanel.height
    fitsHeightOnToggle: false
    clip: true

    function enable(value) {
        controls.enabled = value
    }

    // Where playback goes after the row `current` of `count` rows; -1 for nowhere.
    function nextIndex(current, count, random, draw) {
        if (count <= 0)
            return -1
        // A source that can return 1 must still not pick a row past the end.
        if (random)
            return Math.min(Math.floor(draw() * count), count - 1)
        return (current + 1) % count
    }

    function remoteBgaStop() {
        bgaServer.stop()
        paused = false
        currentPlayingIndex = -1
        clearProgress()
    }

    function playerStart(index) {
        if (karctrl.playerState !== karaokeIdle || index < 0 || index >= playlistModel.count)
            return
        remoteBgaStop()
        bgaServer.setVolume(Math.round(volumeSlider.value))
        // Marked before the start: a start that fails reports its error from inside start(),
        // and that error's stop must find the row to clear.
        currentPlayingIndex = index
        bgaServer.start({ "filepath": playlistModel.get(index).filepath })
    }

    function playerResumeOrStart() {
        if (paused) {
            bgaServer.resume()
            paused = false
        } else if (playlistScroller.view.currentIndex > -1) {
            playerStart(playlistScroller.view.currentIndex)
        }
    }

    function playerPause() {
        if (!paused && streaming) {
            bgaServer.pause()
            paused = true
        }
    }

    // A stream outlives its row (Clear keeps it playing), so the machine's own report counts:
    // Stop must still be able to silence it.
    function machineStreams() {
        var state = bgaServer.state()
        return state === bgaPlaying || state === bgaPaused
    }

    function playerStop() {
        if (streaming || machineStreams())
            remoteBgaStop()
    }

    function playNext() {
        var index = nextIndex(currentPlayingIndex, playlistModel.count, randomSwitch.checked, randomSource)
        if (index > -1 && karctrl.playerState === karaokeIdle)
            playerStart(index)
        else
            playerStop()
    }

    function clearProgress() {
        progressCurrent = 0
        progressTotal = 0
        progressBar.value = 0
        progressBar.visible = false
    }

    function showProgress(current, total) {
        if (total < 1) {
            clearProgress()
            return
        }
        progressCurrent = Math.min(current, total)
        progressTotal = total
        drawProgress()
    }

    function progressPixels(current, total) {
        return Math.round(progressBar.width * current / total)
    }

    // The bar moves only when the picture changes: every change to it redraws the window, also
    // while the section is closed or when the report lands on the same pixel.
    function drawProgress() {
        if (!controlPanel.visible || progressTotal < 1)
            return
        if (progressBar.visible && progressBar.maximumValue === progressTotal
                && progressPixels(progressBar.value, progressTotal) === progressPixels(progressCurrent, progressTotal))
            return
        progressBar.maximumValue = progressTotal
        progressBar.value = progressCurrent
        progressBar.visible = true
    }

    // Every edit is stored at once: a crash must not lose the playlist.
    function storePlaylist() {
        if (storeLoaded)
            Playlist.save(playlistModel)
    }

    function loadPlaylist() {
        storeLoaded = Playlist.load(playlistModel)
        if (!storeLoaded)
            reportUnreadableStore(Playlist.databaseName, Playlist.lastError)
    }

    function reportUnreadableStore(store, reason) {
        console.log("playlist store \"" + store + "\" could not be read, it is left as it is until the next start: "
                    + reason)
        storeErrorBox.text = qsTr("The background-audio playlist could not be read from its store \"%1\":\n%2\n\n"
                                  + "The stored playlist is left as it is: changes made now are not saved.")
                             .arg(store).arg(reason)
        storeErrorBox.open()
    }

    function appendFiles(urls) {
        var items = bgaServer.buildFileList(urls)
        for (var i = 0; i < items.length; ++i)
            playlistModel.append({ "filepath": items[i].filepath, "artist": items[i].artist,
                                   "title": items[i].title })
        if (items.length > 0)
            storePlaylist()
    }

    // The mark stays on the file that streams, so that the next file is the one after it.
    function removeRow(index) {
        if (index === currentPlayingIndex)
            remoteBgaStop()
        else if (index < currentPlayingIndex)
            --currentPlayingIndex
        playlistModel.remove(index)
        storePlaylist()
    }

    function clearPlaylist() {
        playlistModel.clear()
        currentPlayingIndex = -1
        storePlaylist()
    }

    function selectRow(index) {
        playlistScroller.view.currentIndex = index
        selected = true
        selectionTaken()
    }

    function storedVolume() {
        var volume = parseInt(karsettings.value("multicast/volume", 50))
        return isNaN(volume) ? 50 : Math.max(0, Math.min(volume, 100))
    }

    Component.onCompleted: {
        randomSwitch.checked = Helpers.storedBool(karsettings.value("multicast/random"), false)
        volumeSlider.value = storedVolume()
    }

    Component.onDestruction: {
        storePlaylist()
        karsettings.setValue("multicast/random", randomSwitch.checked)
        karsettings.setValue("multicast/volume", Math.round(volumeSlider.value))
    }

    ListModel {
        id: playlistModel
        Component.onCompleted: root.loadPlaylist()
    }

    Connections {
        target: bgaServer
        function onProgress(current, total) {
            root.showProgress(current, total)
        }
        // Only the server can tell our stream's end from the idle report of a stream we
        // stopped ourselves; moving on at every idle report switched files without end.
        function onFinished(canContinue) {
            bgaServer.resetState()
            if (root.streaming)
                root.playNext()
        }
        function onError(message) {
            root.playerStop()
            errorBox.text = qsTr("Failed to start streaming operation:\n\n") + message
            errorBox.open()
        }
    }

    Item {
        id: controls
        objectName: "controls"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        enabled: false

        Rectangle {
            id: controlPanel
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 40
            color: colorTheme.item.bgColor
            visible: root.sectionVisible
            onVisibleChanged: root.drawProgress()

            Row {
                id: transportButtons
                anchors { left: parent.left; leftMargin: 40; verticalCenter: parent.verticalCenter }
                spacing: 15

                ButtonImage {
                    objectName: "playButton"
                    source: "images/mcplaybutton"
                    onClicked: root.playerResumeOrStart()
                }
                ButtonImage {
                    objectName: "pauseButton"
                    source: "images/mcpausebutton"
                    visible: !root.paused
                    onClicked: root.playerPause()
                }
                Image {
                    source: "images/mcpausebutton_hover.png"
                    visible: root.paused
                }
                ButtonImage {
                    objectName: "stopButton"
                    source: "images/mcstopbutton"
                    onClicked: root.playerStop()
                }
            }

            VolumeSlider {
                id: volumeSlider
                objectName: "volumeSlider"
                anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
                // A narrow panel takes width from the slider, never from the gap to Stop.
                width: Math.min(200, parent.width - anchors.rightMargin - transportButtons.x - transportButtons.width - 15)
                // Nothing streams while the stored volume is restored at completion, so
                // restoring tells the machine nothing; the next start sends the value.
                onValueChanged: {
                    if (root.streaming)
                        bgaServer.setVolume(Math.round(value))
                }
            }

            ProgressBar {
                id: progressBar
                objectName: "progressBar"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 4
                visible: false
                minimumValue: 0
                style: ProgressBarStyle {
                    background: Rectangle { color: "#E6E6E6" }
                    progress: Rectangle { color: colorTheme.item.redTextColor }
                }
            }
        }

        SongListView {
            id: playlistScroller
            anchors { left: parent.left; right: parent.right; top: controlPanel.bottom; bottom: bottomPanel.top }
            visible: root.sectionVisible
            listObjectName: "playlistView"
            model: playlistModel
            highlightFollowsCurrentItem: false
            delegate: playlistRow
        }

        Rectangle {
            id: bottomPanel
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 35
            color: colorTheme.item.bgColor

            Row {
                anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                spacing: 15

                ButtonImage {
                    objectName: "addFolderButton"
                    anchors.verticalCenter: parent.verticalCenter
                    source: "images/mcastaddfolder"
                    onClicked: folderDialog.open()
                }
                ButtonImage {
                    objectName: "addFilesButton"
                    anchors.verticalCenter: parent.verticalCenter
                    source: "images/mcastaddfile"
                    onClicked: filesDialog.open()
                }
                ButtonImage {
                    objectName: "clearButton"
                    anchors.verticalCenter: parent.verticalCenter
                    source: "images/itemremove"
                    onClicked: root.clearPlaylist()
                }
                Switch {
                    id: randomSwitch
                    objectName: "randomSwitch"
                    anchors.verticalCenter: parent.verticalCenter
                    style: SwitchStyle {
                        groove: Rectangle {
                            readonly property color stateColor: control.checked ? colorTheme.item.redTextColor
                                                                                : colorTheme.item.inactiveColor
                            implicitWidth: 60
                            implicitHeight: 20
                            radius: 2
                            border.color: Qt.darker(colorTheme.item.borderColor, 1.5)
                            gradient: Gradient {
                                GradientStop { position: 0.0; color: Qt.darker(stateColor, 1.25) }
                                GradientStop { position: 0.2; color: stateColor }
                                GradientStop { position: 1.0; color: stateColor }
                            }
                        }
                        handle: Rectangle {
                            implicitWidth: 30
                            implicitHeight: 20
                            radius: 2
                            border.color: Qt.darker(colorTheme.item.borderColor, 1.5)
                            color: Qt.darker(colorTheme.item.bgColor, 0.6)
                        }
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    font.pointSize: 10
                    color: colorTheme.item.textColor
                    text: qsTr("Random")
                }
            }
        }
    }

    Component {
        id: playlistRow

        Rectangle {
            id: row
            readonly property bool rowSelected: ListView.isCurrentItem && root.selected
            readonly property color rowTextColor: index === root.currentPlayingIndex ? "#056DA9"
                                                                                      : colorTheme.item.textColor
            objectName: "playlistRow" + index
            width: ListView.view.width
            height: 25
            color: rowSelected ? colorTheme.item.selectionColor : "transparent"

            Text {
                id: titleText
                anchors { left: parent.left; leftMargin: 6; verticalCenter: parent.verticalCenter }
                width: row.width / 2
                font.pointSize: 10
                font.bold: true
                elide: Text.ElideRight
                textFormat: Text.PlainText
                color: row.rowTextColor
                text: title
            }
            Text {
                // Ends inside the row, so a long artist elides instead of running past the edge.
                anchors { left: titleText.right; leftMargin: 6; right: parent.right; rightMargin: 6
                          verticalCenter: parent.verticalCenter }
                font.pointSize: 10
                elide: Text.ElideRight
                textFormat: Text.PlainText
                color: row.rowTextColor
                text: artist
            }
            MouseArea {
                anchors.fill: parent
                onPressed: root.selectRow(index)
                onDoubleClicked: root.playerStart(index)
            }
            ButtonImage {
                objectName: "removeButton"
                anchors { right: parent.right; rightMargin: 5; verticalCenter: parent.verticalCenter }
                source: "images/itemremove"
                visible: row.rowSelected
                onClicked: root.removeRow(index)
            }
        }
    }

    FileDialog {
        id: folderDialog
        objectName: "folderDialog"
        title: "Please choose a folder(s)"
        selectFolder: true
        selectMultiple: true
        onAccepted: root.appendFiles(fileUrls)
    }

    FileDialog {
        id: filesDialog
        objectName: "filesDialog"
        title: "Please choose a file(s)"
        selectMultiple: true
        nameFilters: ["MP3/MP2 audio files (*.mp3 *.mp2)", "WAV files (*.wav)", "Ogg files (*.ogg)",
            "All files (*)"]
        onAccepted: root.appendFiles(fileUrls)
    }

    MessageDialog {
        id: errorBox
        objectName: "errorBox"
        title: "Unable to start streaming"
        standardButtons: StandardButton.Ok
    }

    MessageDialog {
        id: storeErrorBox
        objectName: "storeErrorBox"
        title: qsTr("Background Audio")
        icon: StandardIcon.Warning
        standardButtons: StandardButton.Ok
    }
}
