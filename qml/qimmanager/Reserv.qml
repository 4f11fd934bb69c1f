import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3
import "helpers.js" as Helpers
import "comments.js" as Comments
import "songdrop.js" as SongDrop

// The machine's reservation queue. Nothing here changes the list itself: every edit is a
// command to the controller, and the rows change once the machine reports its new list.
CollapsibleSection {
    id: reservSection

    property int highlightIndex: -1
    property int sectionHeight: 164
    property bool selected: false
    // The list took the window's selection: the window clears the lists its rule names.
    signal selectionTaken()
    // The model's own count: the list view learns of new rows only at its next layout.
    readonly property int rowCount: reservModel.count

    // The average time the singers need between two songs.
    readonly property int pauseBetweenSongs: 10
    // The queue's length with a pause after every song when more than one waits. The pause
    // belongs to the number of rows, which can change while the controller's sum stays.
    readonly property int totalSeconds: karctrl.totalReserveListDuration
                                        + (rowCount > 1 ? pauseBetweenSongs * rowCount : 0)
    readonly property string totalText: qsTr("Total duration:") + " " + clockText(totalSeconds)
    // An empty list would otherwise show a total of 00:00:00 until the controller first reports.
    readonly property bool totalShown: karctrl.totalReserveListDuration > 0

    // A height dragged with the splitter is deliberately forgotten when the section is toggled.
    title: qsTr("Reservation")
    settingsKey: "reserv/sectionVisible"
    defaultSectionHeight: 164
    implicitHeight: minimumHeight + 164

    // Counted by hand rather than added to a local midnight: on a day the clocks change, that
    // midnight is not 24 hours from the next, and the queue would gain or lose an hour.
    function clockText(seconds) {
        var day = 24 * 3600
        var t = ((Math.floor(seconds) % day) + day) % day
        var parts = [Math.floor(t / 3600), Math.floor(t / 60) % 60, t % 60]
        return parts.map(function(n) { return (n < 10 ? "0" : "") + n }).join(":")
    }

    function select() {
        selected = true
        selectionTaken()
    }

    function songField(song, name) {
        var v = song ? song[name] : undefined
        return (v === undefined || v === null) ? 0 : v
    }

    function queueAtEnd(song) {
        karctrl.reserv(songField(song, "num"), songField(song, "key"), songField(song, "tempo"),
                       songField(song, "melody"), songField(song, "lineCount"))
    }

    function queueAtTop(song) {
        karctrl.priorityReserv(songField(song, "num"), songField(song, "key"),
                               songField(song, "tempo"), songField(song, "melody"),
                               songField(song, "lineCount"))
    }

    // Reorders a row of this list dropped on row dst (-1: below the last row). The machine
    // applies the single-step moves in the order they are sent.
    function songMove(src, song, dst) {
        var n = rowCount
        if (n < 2 || src === dst)
            return
        if (dst < 0) {
            karctrl.reservRemove(src)
            queueAtEnd(song)
            dst = n - 1
        } else if (src < dst) {
            for (var i = src; i < dst; ++i)
                karctrl.reservMoveDown(i)
        } else {
            for (var j = src; j > dst; --j)
                karctrl.reservMoveUp(j)
        }
        scroller.view.currentIndex = dst
    }

    // Inserts a song from another list before row index (-1: at the end), entering from
    // whichever end of the queue is nearer.
    function dropAt(index, song) {
        var n = rowCount
        if (index < 0) {
            queueAtEnd(song)
        } else if (index < n / 2) {
            queueAtTop(song)
            for (var i = 0; i < index && i < n; ++i)
                karctrl.reservMoveDown(i)
        } else {
            queueAtEnd(song)
            for (var j = n; j > index && j > 0; --j)
                karctrl.reservMoveUp(j)
        }
    }

    function moveCurrentUp() {
        var p = scroller.view.currentIndex
        if (p <= 0)
            return
        karctrl.reservMoveUp(p)
        scroller.view.currentIndex = Math.max(0, p - 1)
    }

    function moveCurrentDown() {
        var p = scroller.view.currentIndex
        if (p < 0)
            return
        karctrl.reservMoveDown(p)
        scroller.view.currentIndex = Math.min(rowCount - 1, p + 1)
    }

    function removeCurrent() {
        if (scroller.view.currentIndex >= 0)
            karctrl.reservRemove(scroller.view.currentIndex)
    }

    // The row under a point of the drop area; -1 below the last row.
    function rowAt(x, y) {
        var p = dropArea.mapToItem(scroller.view.contentItem, x, y)
        return scroller.view.indexAt(p.x, p.y)
    }

    // A reserve row names its own row as well; rows of the other lists do not.
    function dragPayload(drop) {
        var source = drop.source
        var song = SongDrop.droppedSong(source)
        if (SongDrop.songNumber(song) < 0)
            return null
        var map = source.Drag && source.Drag.mimeData ? source.Drag.mimeData : ({})
        var src = source.sourceIndex !== undefined ? source.sourceIndex : map.sourceIndex
        return { "opts": song, "sourceIndex": src }
    }

    function handleDrop(drop) {
        var payload = dragPayload(drop)
        if (!payload)
            return
        var index = rowAt(drop.x, drop.y)
        highlightIndex = index
        var src = payload.sourceIndex
        if (src !== undefined && src !== null && src >= 0)
            songMove(src, payload.opts, index)
        else
            dropAt(index, payload.opts)
        drop.accept()
    }

    // The window's right-panel toggle sits at this header's right end.
    header.rightMargin: 50
    header.rightSpacing: 20
    headerRightItems: [
        Text {
            id: totalTimeText
            objectName: "totalTime"
            anchors.verticalCenter: parent.verticalCenter
            visible: reservSection.totalShown
            text: reservSection.totalText
            font.bold: true
            font.pointSize: 10
            color: colorTheme.item.textColor
            textFormat: Text.PlainText
            elide: Text.ElideRight
        },

        ButtonImage {
            id: clearButton
            objectName: "clearButton"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Clear list")
            font.pointSize: 10
            visible: reservSection.sectionVisible && reservSection.rowCount > 0
            onClicked: karctrl.reservClear()
        }
    ]

    SongListView {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        visible: reservSection.sectionVisible
        listObjectName: "reservList"
        model: reservModel
        highlightFollowsCurrentItem: false
        boundsBehavior: Flickable.StopAtBounds
        delegate: rowDelegate
    }

    DropArea {
        id: dropArea
        anchors.fill: scroller
        keys: ["opts"]
        onEntered: reservSection.highlightIndex = reservSection.rowAt(drag.x, drag.y)
        onPositionChanged: reservSection.highlightIndex = reservSection.rowAt(drag.x, drag.y)
        onExited: reservSection.highlightIndex = -1
        onDropped: reservSection.handleDrop(drop)
    }

    Component {
        id: rowDelegate

        Item {
            id: row

            property bool isSelected: ListView.isCurrentItem && reservSection.selected
            property string comment: ""

            width: scroller.view.width
            height: Helpers.scalePixels(scalingFactor, isSelected ? 56 : 26)

            Component.onCompleted: comment = Comments.getComment(num)

            Connections {
                target: filter
                function onCommentChanged(songNumber, value) {
                    if (Number(songNumber) === Number(num))
                        row.comment = value
                }
            }

            Rectangle {
                anchors.fill: parent
                color: colorTheme.item.selectionColor
                visible: row.isSelected
            }

            DraggableSongArea {
                anchors.fill: parent
                opts: model.opts
                sourceIndex: index
                // The list itself stops flicking at the press instead.
                preventStealing: false
                onPressed: {
                    // From now on a drag on a row moves the song, not the list.
                    scroller.view.interactive = false
                    scroller.view.currentIndex = index
                    reservSection.select()
                }
            }

            SongParametersRow {
                id: songLine
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: Helpers.scalePixels(scalingFactor, 26)
                songNumber: num
                backVocal: bvocal
                songType: type
                songTitle: title
                songArtist: artist
                songDuration: duration
                showDuration: true
                commentTextValue: row.comment
            }

            Rectangle {
                anchors { left: parent.left; right: parent.right; top: parent.top }
                objectName: "insertMarker"
                height: 2
                color: "lightblue"
                visible: dropArea.containsDrag && index === reservSection.highlightIndex
            }

            Row {
                anchors { left: parent.left; leftMargin: 16; top: songLine.bottom }
                spacing: 1
                visible: row.isSelected

                FilterItemBar {
                    id: optionBar
                    objectName: "optionBar"
                    opts: model.opts
                    songType: model.type
                    showAuxiliaryButtons: false
                    favourites: favourite
                    onTempoChanged: karctrl.modifyReserveTempo(scroller.view.currentIndex, opts.tempo)
                    onKeyChanged: karctrl.modifyReserveKey(scroller.view.currentIndex, opts.key)
                    onMelodyChanged: karctrl.modifyReserveMelody(scroller.view.currentIndex, opts.melody)
                    onLineCountChanged: karctrl.modifyReserveLineCount(scroller.view.currentIndex, opts.lineCount)
                }

                ButtonImage {
                    width: 20
                    height: 20
                    objectName: "upButton"
                    stepping: true
                    source: "images/itemup"
                    onClicked: reservSection.moveCurrentUp()
                }

                ButtonImage {
                    width: 20
                    height: 20
                    objectName: "downButton"
                    stepping: true
                    source: "images/itemdown"
                    onClicked: reservSection.moveCurrentDown()
                }

                ButtonImage {
                    width: 20
                    height: 20
                    objectName: "removeButton"
                    source: "images/itemremove"
                    onClicked: reservSection.removeCurrent()
                }
            }
        }
    }
}
