import QtQuick 2.4
import QtQuick.Controls 1.3

// A list of the window's sections in the window's scroll bars: clipped rows and one flick speed
// for all; how the list stops at its ends and whether the highlight follows the current row
// are each list's own.
ScrollView {
    id: scroller

    property alias view: view
    property alias listObjectName: view.objectName
    property alias model: view.model
    property alias delegate: view.delegate
    property alias maximumFlickVelocity: view.maximumFlickVelocity
    property alias boundsBehavior: view.boundsBehavior
    property alias highlightFollowsCurrentItem: view.highlightFollowsCurrentItem

    style: CustomScrollBarStyle {}

    ListView {
        id: view
        clip: true
        maximumFlickVelocity: 700
    }
}
