import QtQuick 2.4
import QtQuick.Controls 1.3

// The inline editor of a song's comment. It only reports the edited text; storing it is the
// row's business, so a cancelled edit leaves nothing behind.
Item {
    id: commentEditor

    property alias text: inputField.text

    signal inputTextChanged(string value)
    // The operator ended the edit (OK, Return, Enter, Escape or cancel): the keyboard goes back
    // to where typing started.
    signal finished()

    function open(comment) {
        visible = true
        inputField.text = comment
        inputField.forceActiveFocus()
        Qt.inputMethod.show()
    }

    function close() {
        inputField.focus = false
        visible = false
        Qt.inputMethod.hide()
    }

    function isOpen() {
        return visible
    }

    function accept() {
        inputTextChanged(inputField.text)
        finish()
    }

    function finish() {
        close()
        finished()
    }

    implicitWidth: 400
    implicitHeight: inputField.implicitHeight
    visible: false

    Row {
        anchors.fill: parent
        spacing: 2

        CustomTextField {
            id: inputField
            objectName: "commentField"
            width: commentEditor.width - 30
            anchors.verticalCenter: parent.verticalCenter
            focus: true
            Keys.onReturnPressed: commentEditor.accept()
            Keys.onEnterPressed: commentEditor.accept()
            Keys.onEscapePressed: commentEditor.finish()
        }

        ButtonImage {
            objectName: "commentOkButton"
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            normalSource: "images/comment_plus_normal.png"
            enterSource: "images/comment_plus_hover.png"
            pressedSource: "images/comment_plus_pressed.png"
            onClicked: commentEditor.accept()
        }

        ButtonImage {
            objectName: "commentCancelButton"
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            normalSource: "images/comment_cancel_normal.png"
            enterSource: "images/comment_cancel_hover.png"
            pressedSource: "images/comment_cancel_pressed.png"
            onClicked: commentEditor.finish()
        }
    }
}
