import QtQuick 2.15
import Velmora 1.0
import "helpers.js" as Helpers
import "comments.js" as Comments

// One search result. The list sets the song's fields, its comment and whether the row is
// selected, and lends the selected row its controls; the row plays, reserves and edits its own
// SongModelItem, and says when it saved a comment.
Rectangle {
    id: row

    property int songNumber: 0
    property int songType: MEDIA_TYPE_LIVE
    property string songTitle: ""
    property string songArtist: ""
    property bool backVocal: false
    property var opts: null
    property bool selected: false
    property string comment: ""
    // The list's one set of play button, option bar and comment editor, which it lends to the
    // selected row.
    property Item controls: null
    // While the list keeps the row for later it shows no song, so it builds nothing for one.
    property bool pooled: false

    signal rowPressed()
    // A comment was saved: rows of the same song elsewhere show it too.
    signal commentSaved(int songNumber, string value)
    signal commentFinished()

    function hasControls() {
        return controls !== null && controls.row === row
    }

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
        if (hasControls())
            controls.reset()
    }

    function refreshFavourite() {
        if (hasControls())
            controls.bar.refreshFavourite()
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
    color: selected ? colorTheme.item.selectionColor : "transparent"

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
}
