import QtQuick 2.4

// The window's one tooltip. A hint appears only after the pointer rested for a while, so that
// passing over a row of buttons does not flash a hint for each.
Item {
    id: popup

    property real __pointerX: 0
    property real __pointerY: 0
    property string __pendingText: ""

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

    function close() {
        delay.stop()
        opacity = 0
    }

    Timer {
        id: delay
        interval: 500
        onTriggered: {
            label.text = popup.__pendingText
            frame.x = popup.__pointerX + 10
            frame.y = popup.__pointerY
            popup.opacity = 1
        }
    }

    Rectangle {
        id: frame
        objectName: "hintFrame"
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
