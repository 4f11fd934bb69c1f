import QtQuick 2.15
import Velmora 1.0
import "helpers.js" as Helpers
import "comments.js" as Comments

// One search result. The list sets the song's fields, its comment and whether the row is
// selected, lends the selected row its controls, and acts on the row's SongModelItem itself: a
// result makes a screenful of rows, and a function declared here would be made again for each.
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
    // While the list keeps the row for later it shows no song, so it builds nothing for one.
    property bool pooled: false

    signal rowPressed()
    signal rowDoubleClicked()

    height: selected ? Helpers.scalePixels(scalingFactor, 56) : 26
    color: selected ? colorTheme.item.selectionColor : "transparent"

    // A row the list takes back to show another song later starts that one as a fresh row: a
    // drag left half done must not move the next song.
    ListView.onPooled: {
        pooled = true
        dragProxy.x = 0
        dragProxy.y = 0
    }
    ListView.onReused: pooled = false

    Drag.active: dragArea.drag.active
    Drag.dragType: Drag.Automatic
    Drag.hotSpot.x: 0
    Drag.hotSpot.y: 0
    Drag.onDragFinished: {
        dragProxy.x = 0
        dragProxy.y = 0
    }

    // The row itself must not move while its song is dragged away.
    Item {
        id: dragProxy
    }

    MouseArea {
        id: dragArea
        anchors.fill: parent
        drag.target: dragProxy
        // The song goes both on the row and in the drag's map, where the reserve list's own
        // rows keep theirs, so every drop target finds it either way. Given at the press that
        // any drag begins with, not made for every row of every result.
        onPressed: {
            row.Drag.keys = ["opts"]
            row.Drag.mimeData = { "opts": row.opts }
            row.rowPressed()
        }
        onDoubleClicked: row.rowDoubleClicked()
    }

    SongParametersRow {
        id: songLine
        width: row.width
        height: 26
        songNumber: row.songNumber
        songType: row.songType
        songTitle: row.songTitle
        songArtist: row.songArtist
        backVocal: row.backVocal
        commentTextValue: row.comment
    }
}
