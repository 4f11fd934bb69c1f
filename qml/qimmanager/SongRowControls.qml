import QtQuick 2.15
import Velmora 1.0

// The play button, the option bar and the comment editor of the selected search row. The list
// has one set of them and lends it to whichever row shows the selection: a new result then
// builds its rows as song lines only, and the selected row takes these over instead of building
// its own (most of what a result cost before). A focus scope, so that the editor's own focus
// stays inside it until an edit opens.
FocusScope {
    id: controls

    // The row that shows the selection, or null while none of the list's rows does.
    property Item row: null
    // Handed on to the option bar: the favourites section its favourite button answers to.
    property var favourites: null
    // True while a new result puts the selection back where it was: the controls stay as they
    // are shown, where a row the operator selects has its play button fade in.
    property bool selectionKept: false

    property alias bar: optionBar

    // What the controls ask of the row they are lent to: the list acts on its SongModelItem.
    signal playClicked()
    signal reserved()
    signal commentEdited(string value)
    signal commentFinished()

    function reset() {
        optionBar.reset()
        commentBox.close()
    }

    // An edit left open belongs to the row that had it, and a newly selected row shows the
    // controls as it always did, its play button fading in.
    function handOver() {
        commentBox.close()
        if (row && !selectionKept) {
            playButton.opacity = 0
            fadeIn.restart()
        }
    }

    parent: row
    visible: row !== null
    // Below the song line, to the row's bottom.
    y: 26
    width: row ? row.width : 0
    height: row ? row.height - y : 0

    onRowChanged: handOver()
    // The keyboard and the on-screen input method do not stay with an editor that is gone.
    Component.onDestruction: commentBox.close()

    ButtonImage {
        id: playButton
        objectName: "playButton"
        anchors { left: parent.left; leftMargin: 16; top: parent.top; topMargin: 4 }
        source: "images/itemplay"
        hintText: qsTr("Play")
        opacity: 0
        onClicked: controls.playClicked()

        NumberAnimation on opacity {
            id: fadeIn
            running: false
            to: 1
            duration: 250
        }
    }

    FilterItemBar {
        id: optionBar
        anchors { left: playButton.right; leftMargin: 10; verticalCenter: playButton.verticalCenter }
        visible: !commentBox.visible
        opts: controls.row ? controls.row.opts : null
        songType: controls.row ? controls.row.songType : MEDIA_TYPE_LIVE
        commentEditor: commentBox
        favourites: controls.favourites
        onReserved: controls.reserved()
    }

    // In the option bar's place: lower down it would reach into the next row.
    Comment {
        id: commentBox
        anchors { left: parent.left; leftMargin: 35; verticalCenter: playButton.verticalCenter }
        onInputTextChanged: controls.commentEdited(value)
        onFinished: controls.commentFinished()
    }
}
