import QtQuick 2.4

// The title bar of a collapsible section; the section follows `sectionVisible`.
// A section's own header controls go in two groups: `leftItems` follow the caption, `rightItems`
// keep to the right edge. However narrow the header, no two controls overlap: the right group
// starts no further left than where the left group ends, and when the controls want more room
// than the header has, the widest of them yields first (a caption elides, a combo box narrows).
// Every control of the groups is therefore held to `controlWidthLimit`; a text among them elides.
Rectangle {
    id: header

    property string title: ""
    property int minimizedSectionHeight: 30
    property int maximizedSectionHeight: 30
    property bool sectionVisible: false
    property alias caption: titleButton
    property alias leftItems: leftGroup.data
    property alias rightItems: rightGroup.data
    property alias leftSpacing: leftGroup.spacing
    property alias rightSpacing: rightGroup.spacing
    property int rightMargin: 20
    // What the groups keep between them at the least.
    readonly property int groupGap: 15
    // Below this a control would show nothing useful; a header too narrow even for that
    // cuts its right group off at the edge instead of laying controls over each other.
    readonly property int controlWidthFloor: 40
    readonly property real controlWidthLimit: widestFitting()

    // A control with nothing to show (a state word not yet known) takes no room and no gap.
    function isShown(item) {
        return item.visible && item.implicitWidth > 0
    }

    function shownControls(group) {
        var shown = []
        for (var i = 0; i < group.children.length; ++i) {
            if (isShown(group.children[i]))
                shown.push(group.children[i])
        }
        return shown
    }

    function gaps(count, spacing) {
        return count > 1 ? (count - 1) * spacing : 0
    }

    // The largest width w such that every control, held to at most w, fits beside the others.
    function widestFitting() {
        var left = shownControls(leftGroup)
        var right = shownControls(rightGroup)
        var controls = left.concat(right)
        // A header not laid out yet has no room to share out.
        if (controls.length === 0 || width <= 0)
            return Number.POSITIVE_INFINITY
        var room = width - (titleButton.x + titleButton.width) - rightMargin
                - gaps(left.length, leftGroup.spacing) - gaps(right.length, rightGroup.spacing)
                - (left.length > 0 ? leftGroup.anchors.leftMargin : 0)
                - (left.length > 0 && right.length > 0 ? groupGap : 0)
        var wanted = controls.map(function(item) { return item.implicitWidth })
        wanted.sort(function(a, b) { return b - a })
        // The k widest are held to the same width; the others keep what they want.
        var rest = wanted.reduce(function(sum, w) { return sum + w }, 0)
        for (var k = 1; k <= wanted.length; ++k) {
            rest -= wanted[k - 1]
            var level = (room - rest) / k
            if (level >= wanted[k - 1])
                return Number.POSITIVE_INFINITY
            if (k === wanted.length || level >= wanted[k])
                return Math.max(controlWidthFloor, Math.floor(level))
        }
        return controlWidthFloor
    }

    // Where the index-th control of a group starts: after the shown controls before it.
    function offsetIn(group, index) {
        var x = 0
        for (var i = 0; i < index; ++i) {
            var item = group.children[i]
            if (isShown(item))
                x += item.width + group.spacing
        }
        return x
    }

    function extentOf(group) {
        var x = offsetIn(group, group.children.length)
        return x > 0 ? x - group.spacing : 0
    }

    // Placed by bindings rather than by a positioner, so that a control shown a moment ago
    // already stands where it is drawn and where a click finds it.
    function placeControls(group) {
        for (var i = 0; i < group.children.length; ++i) {
            var item = group.children[i]
            item.width = Qt.binding(function(item) {
                return function() { return Math.min(item.implicitWidth, header.controlWidthLimit) }
            }(item))
            item.x = Qt.binding(function(index) {
                return function() { return header.offsetIn(group, index) }
            }(i))
        }
    }

    height: sectionVisible ? maximizedSectionHeight : minimizedSectionHeight
    color: colorTheme.item.bgColor
    clip: true

    Component.onCompleted: {
        placeControls(leftGroup)
        placeControls(rightGroup)
    }

    ButtonImage {
        id: titleButton
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        font.pointSize: 10
        font.bold: true
        source: header.sectionVisible ? "images/collapse" : "images/expand"
        onClicked: header.sectionVisible = !header.sectionVisible
    }

    Item {
        id: leftGroup
        property int spacing: 20
        objectName: "headerLeftGroup"
        anchors { left: titleButton.right; leftMargin: 25; top: parent.top; bottom: parent.bottom }
        width: header.extentOf(leftGroup)
    }

    Item {
        id: rightGroup
        property int spacing: 15
        objectName: "headerRightGroup"
        x: Math.max(width > 0 && leftGroup.width > 0 ? leftGroup.x + leftGroup.width + header.groupGap
                                                     : titleButton.x + titleButton.width,
                    header.width - header.rightMargin - width)
        anchors { top: parent.top; bottom: parent.bottom }
        width: header.extentOf(rightGroup)
    }
}
