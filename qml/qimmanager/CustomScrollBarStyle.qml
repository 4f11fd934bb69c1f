import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3

// Thin scroll bars that show while the list moves or the pointer is on them; a click on the
// bar jumps there, which long song lists need more than page steps.
ScrollViewStyle {
    transientScrollBars: true
    scrollToClickedPosition: true
    minimumHandleLength: 30

    handle: Item {
        implicitWidth: 10
        implicitHeight: 10

        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            color: "#B3B3B3"
        }
    }

    scrollBarBackground: Rectangle {
        implicitWidth: 10
        implicitHeight: 10
        color: "#DEDEDE"
    }

    incrementControl: Item { }
    decrementControl: Item { }
}
