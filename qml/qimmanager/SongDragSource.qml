import QtQuick 2.4

// What a song row moves to start a system drag with its song, so that the row itself stays put.
// Drop targets read the song from here (songdrop.js); a reserve row adds its own row index.
Item {
    id: dragSource

    property var opts: null
    property int sourceIndex: -1
    // Bound to the row's MouseArea drag.active.
    property bool dragging: false

    function putBack() {
        x = 0
        y = 0
    }

    Drag.active: dragging
    Drag.dragType: Drag.Automatic
    Drag.hotSpot.x: 0
    Drag.hotSpot.y: 0
    Drag.keys: sourceIndex >= 0 ? ["opts", "sourceIndex"] : ["opts"]
    Drag.mimeData: (sourceIndex >= 0 ? ({ "opts": opts, "sourceIndex": sourceIndex })
                                     : ({ "opts": opts }))
    Drag.onDragFinished: putBack()
}
