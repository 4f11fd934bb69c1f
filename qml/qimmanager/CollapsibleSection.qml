import QtQuick 2.4
import "helpers.js" as Helpers

// A section that folds to its header. Whether it is open is kept under settingsKey: read when
// the section is built, written when it goes. The section's own items sit below `header`;
// controls that belong in the header itself go in headerLeftItems, after its caption, or in
// headerRightItems, at its right edge, where the header keeps them from overlapping.
Rectangle {
    id: section

    property string title: ""
    property string settingsKey: ""
    property bool openByDefault: true
    property int defaultSectionHeight: 300
    property int minimumHeight: header.minimizedSectionHeight
    property alias sectionVisible: header.sectionVisible
    property alias header: header
    property alias headerLeftItems: header.leftItems
    property alias headerRightItems: header.rightItems
    // A section whose height its panel shares out leaves the height to the panel when toggled.
    property bool fitsHeightOnToggle: true

    function applySectionHeight() {
        height = sectionVisible ? minimumHeight + defaultSectionHeight : minimumHeight
    }

    color: colorTheme.item.listViewBgColor

    onSectionVisibleChanged: {
        if (fitsHeightOnToggle)
            applySectionHeight()
    }

    Component.onCompleted: {
        sectionVisible = Helpers.storedBool(karsettings.value(settingsKey), openByDefault)
        applySectionHeight()
    }

    Component.onDestruction: karsettings.setValue(settingsKey, sectionVisible)

    SectionHeader {
        id: header
        objectName: "header"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: section.title
    }
}
