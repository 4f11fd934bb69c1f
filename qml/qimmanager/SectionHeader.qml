import QtQuick 2.4

// The title bar of a collapsible section; the section follows `sectionVisible`.
Rectangle {
    id: header

    property string title: ""
    property int minimizedSectionHeight: 30
    property int maximizedSectionHeight: 30
    property bool sectionVisible: false
    property alias caption: titleButton

    height: sectionVisible ? maximizedSectionHeight : minimizedSectionHeight
    color: colorTheme.item.bgColor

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
}
