import QtQuick 2.4

// The window's one tooltip. A hint appears only after the pointer rested for a while, so that
// passing over a row of buttons does not flash a hint for each.
Item {
    id: popup

    property real __pointerX: 0
    property real __pointerY: 0
    property string __pendingText: ""
    // Where the pointer was when the hint appeared; the frame keeps inside the item the popup
    // lies on (the window), also at its right and bottom edges.
    property real __shownX: 0
    property real __shownY: 0
    readonly property real __areaWidth: parent ? parent.width : 0
    readonly property real __areaHeight: parent ? parent.height : 0

    z: 1000
    opacity: 0
    visible: opacity > 0

    Behavior on opacity {
        NumberAnimation { duration: 250 }
    }

    function show(x, y, text) {
        __pointerX = x
        __pointerY = y
        __pendingText = text
        delay.restart()
    }

    function setPosition(x, y) {
        __pointerX = x
        __pointerY = y
    }

    // The hovered button's hint changed (its button changed meaning): the shown or pending hint
    // says the new text.
    function setText(text) {
        __pendingText = text
        if (opacity > 0)
            label.text = text
    }

    function close() {
        delay.stop()
        opacity = 0
    }

    Timer {
        id: delay
        interval: 500
        onTriggered: {
            label.text = popup.__pendingText
            popup.__shownX = popup.__pointerX
            popup.__shownY = popup.__pointerY
            popup.opacity = 1
        }
    }

    Rectangle {
        id: frame
        objectName: "hintFrame"
        x: Math.max(0, Math.min(popup.__shownX + 10, popup.__areaWidth - width))
        y: Math.max(0, Math.min(popup.__shownY, popup.__areaHeight - height))
        width: label.implicitWidth + 4
        height: label.implicitHeight
        color: "#EFEECB"
        border.width: 1
        border.color: "black"

        Text {
            id: label
            objectName: "hintText"
            x: 2
            textFormat: Text.PlainText
        }
    }
}
