import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3

// A volume from 0 to 100 between a quiet and a loud speaker. The value changes only when the
// handle is let go, so that a drag sends one volume change rather than a stream of them.
Item {
    id: volume

    property int value: 100

    implicitWidth: quietImage.width + slider.implicitWidth + loudImage.width + 8
    implicitHeight: Math.max(slider.implicitHeight, quietImage.height, loudImage.height)

    // Slider and value follow each other without a binding, which a release would break. A
    // stored volume out of range comes back within it rather than disagreeing with the handle.
    onValueChanged: {
        var inRange = Math.max(0, Math.min(100, value))
        if (inRange !== value)
            value = inRange
        else if (slider.value !== value)
            slider.value = value
    }
    Component.onCompleted: slider.value = value

    Image {
        id: quietImage
        objectName: "quietSpeaker"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        source: "images/volumemin.png"
    }

    Slider {
        id: slider
        anchors.left: quietImage.right
        anchors.leftMargin: 4
        anchors.right: loudImage.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        minimumValue: 0
        maximumValue: 100
        stepSize: 1
        updateValueWhileDragging: false

        onValueChanged: {
            var rounded = Math.round(value)
            if (volume.value !== rounded)
                volume.value = rounded
        }

        style: SliderStyle {
            groove: Rectangle {
                objectName: "volumeGroove"
                implicitWidth: 200
                implicitHeight: 4
                radius: 2
                color: colorTheme.item.inactiveColor
            }
            handle: Rectangle {
                implicitWidth: 10
                implicitHeight: 20
                radius: 2
                border.color: Qt.darker(colorTheme.item.borderColor, 1.5)
                color: Qt.darker(colorTheme.item.bgColor, 0.6)
            }
        }
    }

    Image {
        id: loudImage
        objectName: "loudSpeaker"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        source: "images/volumemax.png"
    }
}
