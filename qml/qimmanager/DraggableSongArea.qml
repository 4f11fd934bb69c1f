import QtQuick 2.4

// The pressable part of a song row. A press is the row's to answer; a drag carries the row's
// song to a drop target while the row itself stays put.
MouseArea {
    id: area

    property alias opts: dragSource.opts
    // Only a list that reorders its own rows by dragging hands its row index on.
    property alias sourceIndex: dragSource.sourceIndex
    property alias dragSourceName: dragSource.objectName

    // A drag on a row carries the song away instead of scrolling the list.
    preventStealing: true
    drag.target: dragSource
    onReleased: dragSource.putBack()

    SongDragSource {
        id: dragSource
        dragging: area.drag.active
        width: area.width
        height: area.height
    }
}
