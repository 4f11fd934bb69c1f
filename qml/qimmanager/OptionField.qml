import QtQuick 2.4
import "helpers.js" as Helpers

// A value with a minus button on its left and a plus button on its right; the owner changes
// the value in answer to the signals and writes the new text back.
Rectangle {
    id: field

    property string plusSource: "images/plus"
    property string minusSource: "images/minus"
    property string value: ""
    property int fontPointSize: 9

    signal valueUp()
    signal valueDown()

    readonly property int __margin: Helpers.scalePixels(scalingFactor, 4)
    readonly property int __fontPixels: Helpers.scaleFont(logicalDpi, fontPointSize)

    implicitHeight: Math.round(__fontPixels + __fontPixels * 0.8)
    implicitWidth: minusButton.width + valueText.implicitWidth + plusButton.width + 4 * __margin
    color: hoverArea.containsMouse ? colorTheme.item.inputControlBgHighligtСolor
                                   : colorTheme.item.listViewBgColor
    border.width: 1
    border.color: hoverArea.containsMouse ? Qt.lighter(colorTheme.item.inputControlBorderColor, 1.05)
                                          : colorTheme.item.inputControlBorderColor

    // The buttons live inside the hover area so that pointing at them keeps the field lit.
    MouseArea {
        id: hoverArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton

        ButtonImage {
            id: minusButton
            objectName: "minusButton"
            stepping: true
            anchors.left: parent.left
            anchors.leftMargin: field.__margin
            anchors.verticalCenter: parent.verticalCenter
            source: field.minusSource
            onClicked: field.valueDown()
        }

        // Held between the buttons: a long value ("По умолчанию" in a narrow field) shrinks
        // instead of running over them.
        Text {
            id: valueText
            anchors {
                left: minusButton.right; leftMargin: field.__margin
                right: plusButton.left; rightMargin: field.__margin
                verticalCenter: parent.verticalCenter
            }
            horizontalAlignment: Text.AlignHCenter
            text: field.value
            textFormat: Text.PlainText
            font.pointSize: field.fontPointSize
            fontSizeMode: Text.HorizontalFit
            minimumPointSize: 6
            elide: Text.ElideRight
            color: colorTheme.item.textColor
        }

        ButtonImage {
            id: plusButton
            objectName: "plusButton"
            stepping: true
            anchors.right: parent.right
            anchors.rightMargin: field.__margin
            anchors.verticalCenter: parent.verticalCenter
            source: field.plusSource
            onClicked: field.valueUp()
        }
    }
}
