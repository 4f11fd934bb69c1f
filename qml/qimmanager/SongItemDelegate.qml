import QtQuick 2.15
import Velmora 1.0
import "helpers.js" as Helpers

// One search result. The list sets the song's fields, its comment and whether the row is
// selected, lends the selected row its controls, and acts on the row's SongModelItem itself: a
// result makes a screenful of rows, and a function declared here would be made again for each.
Rectangle {
    id: row

    // The song's fields go straight to the song line: a row is made per result by the
    // screenful, and each property passed on would be one more binding in each.
    property alias songNumber: songLine.songNumber
    property alias songType: songLine.songType
    property alias songTitle: songLine.songTitle
    property alias songArtist: songLine.songArtist
    property alias backVocal: songLine.backVocal
    property alias comment: songLine.commentTextValue
    property var opts: null
    property bool selected: false
    // While the list keeps the row for later it shows no song, so it builds nothing for one.
    property bool pooled: false
    // What a drag moves instead of the row, which must stay in place while its song is dragged
    // away; one drag at a time, so the list lends the same item to all its rows.
    property Item dragProxy: null

    signal rowPressed()
    signal rowDoubleClicked()

    height: selected ? Helpers.scalePixels(scalingFactor, 56) : 26
    color: selected ? colorTheme.item.selectionColor : "transparent"

    ListView.onPooled: pooled = true
    ListView.onReused: pooled = false

    Drag.active: dragArea.drag.active
    Drag.dragType: Drag.Automatic
    Drag.hotSpot.x: 0
    Drag.hotSpot.y: 0

    MouseArea {
        id: dragArea
        anchors.fill: parent
        drag.target: row.dragProxy
        // The song goes both on the row and in the drag's map, where the reserve list's own
        // rows keep theirs, so every drop target finds it either way. Given at the press that
        // any drag begins with, not made for every row of every result; the proxy starts from
        // where the row is, whatever an earlier drag left it at.
        onPressed: {
            if (row.dragProxy) {
                row.dragProxy.x = 0
                row.dragProxy.y = 0
            }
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
    }
}
