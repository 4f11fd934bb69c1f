import QtQuick 2.4
import QtQuick.Window 2.15

// An image button with an optional caption and an optional delayed hint.
Item {
    id: button

    // Setting a base names the three state images after it; a button may set them directly instead.
    property string source: ""
    property string normalSource: source !== "" ? source + "_normal.png" : ""
    property string enterSource: source !== "" ? source + "_hover.png" : ""
    property string pressedSource: source !== "" ? source + "_pressed.png" : ""
    property alias text: caption.text
    property alias font: caption.font
    // A caption held narrower than its text elides, and then its whole text is the hint.
    property string hintText: __showsCaption && caption.truncated ? caption.text : ""
    readonly property bool hovered: mouseArea.containsMouse && !__pointerLeft
    property int spacing: 11
    // A stepping button (a value's minus or plus, a queued song's up or down) takes the second
    // click of a double-click as one more step. Any other button acts once for a double-click:
    // after a removal, a clear or a skip the next row's button may stand under the pointer, and
    // the quick second click must not act on it.
    property bool stepping: false

    // Decided once at completion: a text-only or image-only button keeps its layout when the
    // caption later changes, as the sections expect.
    property bool __hasCaption: true

    // The window sends its own hover after a change but before it lays items out, so a button
    // that appears in a row where its neighbour stands (its place not yet given) or moves away
    // from a resting pointer keeps containsMouse until the pointer moves. The pointer's last
    // window position is held against the button's place once each frame is laid out instead.
    property point __pointer: Qt.point(0, 0)
    property bool __pointerLeft: false

    signal clicked(var mouse)
    signal doubleClicked(var mouse)

    readonly property bool __showsCaption: __hasCaption && caption.text !== ""
    readonly property real __gap: (__showsCaption && image.width > 0) ? spacing : 0

    implicitWidth: image.width + (__showsCaption ? __gap + caption.implicitWidth : 0)
    implicitHeight: image.height + (__showsCaption ? caption.implicitHeight : 0)

    function __windowPosition() {
        return mouseArea.mapToItem(null, mouseArea.mouseX, mouseArea.mouseY)
    }

    function __notePointer() {
        __pointer = __windowPosition()
        __pointerLeft = false
    }

    function __checkPointer() {
        var p = mouseArea.mapFromItem(null, __pointer.x, __pointer.y)
        __pointerLeft = !(p.x >= 0 && p.y >= 0 && p.x < mouseArea.width && p.y < mouseArea.height)
    }

    function __onCaption(mouse) {
        return __showsCaption && mouse.x >= caption.x && mouse.x < caption.x + caption.width
                && mouse.y >= caption.y && mouse.y < caption.y + caption.height
    }

    Component.onCompleted: __hasCaption = caption.text !== ""

    // A button that disappears under the pointer (a row collapsing, a section closing) must not
    // leave its hint standing.
    onHoveredChanged: {
        if (!hovered && hintText !== "")
            hintPopup.close()
    }
    onHintTextChanged: {
        if (!hovered)
            return
        if (hintText === "")
            hintPopup.close()
        else
            hintPopup.setText(hintText)
    }
    Component.onDestruction: {
        if (hovered && hintText !== "")
            hintPopup.close()
    }

    Image {
        id: image
        objectName: "normalImage"
        x: button.__showsCaption ? 0 : Math.round((button.width - width) / 2)
        anchors.verticalCenter: parent.verticalCenter
        source: mouseArea.pressed && button.pressedSource !== "" ? button.pressedSource : button.normalSource

        Image {
            id: hoverImage
            objectName: "hoverImage"
            anchors.fill: parent
            source: button.enterSource
            visible: button.hovered && !mouseArea.pressed
        }
    }

    Text {
        id: caption
        objectName: "caption"
        x: image.width + button.__gap
        width: Math.max(0, button.width - x)
        anchors.verticalCenter: parent.verticalCenter
        visible: button.__showsCaption
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: button.hovered || mouseArea.pressed ? colorTheme.item.redTextColor
                                                   : colorTheme.item.buttonTextColor
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true

        onEntered: {
            button.__notePointer()
            if (button.hintText !== "") {
                var point = button.__windowPosition()
                hintPopup.show(point.x, point.y, button.hintText)
            }
        }
        onPositionChanged: {
            if (containsMouse)
                button.__notePointer()
            if (button.hintText !== "" && containsMouse) {
                var point = button.__windowPosition()
                hintPopup.setPosition(point.x, point.y)
            }
        }
        onExited: button.__pointerLeft = false
        // The click is the last thing a handler does: it may remove the row that holds the
        // button, and the button with it.
        onClicked: button.clicked(mouse)
        // The second of two quick clicks arrives here instead of onClicked. It stays with the
        // button either way, so the row beneath never takes it for a double-click of its own.
        onDoubleClicked: {
            if (button.__onCaption(mouse))
                button.doubleClicked(mouse)
            if (button.stepping)
                button.clicked(mouse)
        }
    }

    Connections {
        target: mouseArea.containsMouse ? button.Window.window : null
        function onAfterAnimating() { button.__checkPointer() }
    }
}
