import QtQuick 2.15
import Velmora 1.0
import "helpers.js" as Helpers
import "comments.js" as Comments

// One search result. The list sets the song's fields, its comment, whether the row is selected
// and the favourites section; the row plays, reserves and edits its own SongModelItem, and says
// when it saved a comment.
Item {
    id: row

    property int songNumber: 0
    property int songType: MEDIA_TYPE_LIVE
    property string songTitle: ""
    property string songArtist: ""
    property bool backVocal: false
    property var opts: null
    property bool selected: false
    property string comment: ""
    // Handed on to the option bar: the favourites section its favourite button answers to.
    property var favourites: null
    // While the list keeps the row for later it shows no song, so it builds nothing for one.
    property bool pooled: false

    signal rowPressed()
    // A comment was saved: rows of the same song elsewhere show it too.
    signal commentSaved(int songNumber, string value)
    signal commentFinished()

    function play() {
        if (opts)
            karctrl.playOrReserv(opts.num, opts.value, opts.lineCount)
    }

    function returnPressed() {
        play()
    }

    function resetOptions() {
        if (opts) {
            opts.resetValue()
            opts.melody = karctrl.volume
        }
        if (details.item)
            details.item.reset()
    }

    function refreshFavourite() {
        if (details.item)
            details.item.bar.refreshFavourite()
    }

    // The option bar's melody text follows the item's value.
    function refreshVolume(value) {
        if (opts)
            opts.melody = value
    }

    // The list shows the stored text once it hears of it; reservation rows of the same song
    // learn it through the bus.
    function saveComment(value) {
        if (!opts)
            return
        Comments.setComment(opts.num, value)
        commentSaved(opts.num, value)
    }

    // A row the list takes back to show another song later starts that one as a fresh row: a
    // drag left half done must not move the next song.
    function forgetState() {
        dragProxy.x = 0
        dragProxy.y = 0
    }

    height: selected ? Helpers.scalePixels(scalingFactor, 56) : 26

    ListView.onPooled: {
        pooled = true
        forgetState()
    }
    ListView.onReused: pooled = false

    // The song goes both on the row and in the drag's map, where the reserve list's own rows
    // keep theirs, so every drop target finds it either way.
    Drag.active: dragArea.drag.active
    Drag.dragType: Drag.Automatic
    Drag.hotSpot.x: 0
    Drag.hotSpot.y: 0
    Drag.keys: ["opts"]
    Drag.mimeData: ({ "opts": row.opts })
    Drag.onDragFinished: forgetState()

    Rectangle {
        anchors.fill: parent
        visible: row.selected
        color: colorTheme.item.selectionColor
    }

    // The row itself must not move while its song is dragged away.
    Item {
        id: dragProxy
    }

    MouseArea {
        id: dragArea
        anchors.fill: parent
        drag.target: dragProxy
        onPressed: row.rowPressed()
        onDoubleClicked: row.play()
    }

    SongParametersRow {
        id: songLine
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 26
        songNumber: row.songNumber
        songType: row.songType
        songTitle: row.songTitle
        songArtist: row.songArtist
        backVocal: row.backVocal
        commentTextValue: row.comment
    }

    // The play button, the option bar and the comment editor exist only on the selected row:
    // a new result then builds rows of a song line each. Made at once, so the selected row
    // shows its bar in the frame that shows it selected; a row that loses the selection drops
    // them, an open edit with them.
    Loader {
        id: details
        anchors { left: parent.left; right: parent.right; top: songLine.bottom; bottom: parent.bottom }
        active: row.selected && !row.pooled

        sourceComponent: Component {
            Item {
                property alias bar: optionBar

                function reset() {
                    optionBar.reset()
                    commentBox.close()
                }

                // The keyboard and the on-screen input method do not stay with an editor that
                // is gone.
                Component.onDestruction: commentBox.close()

                ButtonImage {
                    id: playButton
                    objectName: "playButton"
                    anchors { left: parent.left; leftMargin: 16; top: parent.top; topMargin: 4 }
                    source: "images/itemplay"
                    hintText: qsTr("Play")
                    // Made with the selection: it fades in from here.
                    opacity: 0
                    Component.onCompleted: opacity = 1
                    onClicked: row.play()

                    Behavior on opacity {
                        NumberAnimation { duration: 250 }
                    }
                }

                FilterItemBar {
                    id: optionBar
                    anchors { left: playButton.right; leftMargin: 10; verticalCenter: playButton.verticalCenter }
                    visible: !commentBox.visible
                    opts: row.opts
                    songType: row.songType
                    commentEditor: commentBox
                    favourites: row.favourites
                    onReserved: row.resetOptions()
                }

                // In the option bar's place: lower down it would reach into the next row.
                Comment {
                    id: commentBox
                    anchors { left: parent.left; leftMargin: 35; verticalCenter: playButton.verticalCenter }
                    onInputTextChanged: row.saveComment(value)
                    onFinished: row.commentFinished()
                }
            }
        }
    }
}
