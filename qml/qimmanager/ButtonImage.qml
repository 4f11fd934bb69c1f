import QtQuick 2.4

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
    property string hintText: ""
    property bool hovered: mouseArea.containsMouse
    property int spacing: 11

    // Decided once at completion: a text-only or image-only button keeps its layout when the
    // caption later changes, as the sections expect.
    property bool __hasCaption: true

    signal clicked(var mouse)
    signal doubleClicked(var mouse)

    readonly property bool __showsCaption: __hasCaption && caption.text !== ""
    readonly property real __gap: (__showsCaption && image.width > 0) ? spacing : 0

    implicitWidth: image.width + (__showsCaption ? __gap + caption.implicitWidth : 0)
    implicitHeight: image.height + (__showsCaption ? caption.implicitHeight : 0)

    function __windowPosition() {
        return mouseArea.mapToItem(null, mouseArea.mouseX, mouseArea.mouseY)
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
        anchors.verticalCenter: parent.verticalCenter
        visible: button.__showsCaption
        textFormat: Text.PlainText
        color: button.hovered || mouseArea.pressed ? colorTheme.item.redTextColor
                                                   : colorTheme.item.buttonTextColor
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true

        onEntered: {
            if (button.hintText !== "") {
                var point = button.__windowPosition()
                hintPopup.show(point.x, point.y, button.hintText)
            }
        }
        onPositionChanged: {
            if (button.hintText !== "" && containsMouse) {
                var point = button.__windowPosition()
                hintPopup.setPosition(point.x, point.y)
            }
        }
        onClicked: button.clicked(mouse)
        // The second of two quick clicks arrives here instead of onClicked: it is still a click
        // (four quick steps on a field are four steps), and it stays with the button, so the row
        // beneath never takes it for a double-click of its own.
        onDoubleClicked: {
            button.clicked(mouse)
            if (button.__onCaption(mouse))
                button.doubleClicked(mouse)
        }
    }
}
