import QtQuick 2.4
import QtQuick.Controls 1.3
import "songdrop.js" as SongDrop
import "helpers.js" as Helpers

// The songs the machine refuses to play. The list only mirrors the machine: every action here is
// a command to the controller, and the rows change when the controller has the new list.
CollapsibleSection {
    id: blackListSection

    property int listViewHeight: 200
    property bool selected: false
    // Whether the machine last reported the list as applied; null until its first report, when
    // the state shows no word at all.
    property var enabledOnMachine: null
    readonly property string stateWord: enabledOnMachine === null ? ""
                                        : enabledOnMachine ? qsTr("On") : qsTr("Off")
    // The list took the window's selection: the window clears the lists its rule names.
    signal selectionTaken()

    // Offered only while it would add something: a result that is empty, or that together with
    // the listed songs could already be the whole catalogue, is no useful addition.
    property bool searchResultAddable: false
    readonly property var sortNames: [qsTr("By number"), qsTr("By singer"), qsTr("By title")]
    property int sortIndex: storedSortIndex()
    // The stored index arrives while the section is being built; completion sorts once for it.
    property bool sortRestored: false

    title: qsTr("Black List")
    settingsKey: "blacklist/sectionVisible"
    openByDefault: false
    defaultSectionHeight: listViewHeight
    implicitHeight: minimumHeight + listViewHeight

    function sortFlags(index) {
        return Helpers.sortFlags(index, SORTBY_NUMBER, SORTBY_ARTIST, SORTBY_TITLE)
    }

    function storedSortIndex() {
        return Helpers.storedSortIndex(karsettings.value("blacklist/sortBy", 0), sortNames.length)
    }

    function applySort() {
        karctrl.blacklistSort(sortFlags(sortIndex))
    }

    function takeSearchResult(available, total) {
        searchResultAddable = available > 0 && available + blacklistModel.count < total
        addResultButton.text = qsTr("Add search result (%1)").arg(available)
    }

    function select() {
        selected = true
        selectionTaken()
    }

    function takeDrop(drop) {
        var num = SongDrop.songNumber(SongDrop.droppedSong(drop.source))
        if (num < 0)
            return
        karctrl.blacklistAdd(num)
        drop.accept()
    }

    onSortIndexChanged: {
        if (sortRestored)
            applySort()
    }

    Component.onCompleted: {
        // Sorted once at start whatever the stored index, so the list and the combo agree even
        // when the index did not change.
        applySort()
        sortRestored = true
    }

    Component.onDestruction: karsettings.setValue("blacklist/sortBy", sortIndex)

    Connections {
        target: karctrl
        function onBlackListStateChanged(enabled) {
            blackListSection.enabledOnMachine = enabled
        }
        function onSearchResultChanged(available, total) {
            blackListSection.takeSearchResult(available, total)
        }
    }

    headerLeftItems: [
        Text {
            id: stateText
            objectName: "blackListState"
            anchors.verticalCenter: parent.verticalCenter
            text: blackListSection.stateWord
            color: blackListSection.enabledOnMachine ? "green" : "red"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pointSize: 10
            font.underline: true

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: karctrl.setBlackListState(!karctrl.blackListState())
            }
        },

        ComboBox {
            id: sortCombo
            objectName: "blackListSort"
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 130
            height: 26
            visible: blackListSection.sectionVisible
            style: customComboBoxStyle
            model: blackListSection.sortNames
            currentIndex: blackListSection.sortIndex
            onCurrentIndexChanged: {
                if (currentIndex >= 0)
                    blackListSection.sortIndex = currentIndex
            }
        }
    ]

    headerRightItems: [
        ButtonImage {
            id: addResultButton
            objectName: "blackListAddResult"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Add search result")
            font.pointSize: 10
            visible: blackListSection.sectionVisible && blackListSection.searchResultAddable
            onClicked: karctrl.blacklistAddSearchResult()
        },

        ButtonImage {
            id: clearButton
            objectName: "blackListClear"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Clear list")
            font.pointSize: 10
            visible: blackListSection.sectionVisible && blacklistModel.count > 0
            onClicked: karctrl.blacklistClear()
        }
    ]

    SongListView {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        visible: blackListSection.sectionVisible
        listObjectName: "blackListRows"
        model: blacklistModel
        highlightFollowsCurrentItem: false
        delegate: rowDelegate
    }

    // Laid over the rows: it takes no pointer presses, so rows stay pressable beneath it.
    DropArea {
        anchors.fill: scroller
        keys: ["opts"]
        onDropped: blackListSection.takeDrop(drop)
    }

    Component {
        id: rowDelegate

        Rectangle {
            id: row

            property bool isSelected: ListView.isCurrentItem && blackListSection.selected
            // Both columns shrink in proportion in a narrow window; the remove button keeps its
            // place at the right.
            readonly property var columns: Helpers.shrinkToRoom(width - titleText.x - 10 - 30, [380, 380], [160, 100])

            width: scroller.view.width
            height: 24
            color: isSelected ? colorTheme.item.selectionColor : "transparent"

            DraggableSongArea {
                anchors.fill: parent
                opts: model.opts
                onPressed: {
                    scroller.view.currentIndex = index
                    blackListSection.select()
                }
            }

            Text {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                font.pointSize: 10
                font.bold: true
                color: colorTheme.item.redTextColor
                text: model.num
            }

            Text {
                id: titleText
                x: 134
                width: row.columns[0]
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pointSize: 10
                font.bold: true
                color: colorTheme.item.textColor
                text: model.title
            }

            Text {
                objectName: "blackListArtist"
                anchors { left: titleText.right; leftMargin: 10; verticalCenter: parent.verticalCenter }
                width: row.columns[1]
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pointSize: 10
                color: colorTheme.item.textColor
                text: model.artist
            }

            ButtonImage {
                objectName: "blackListRemove"
                anchors { right: parent.right; rightMargin: 5; verticalCenter: parent.verticalCenter }
                source: "images/itemremove"
                visible: row.isSelected
                onClicked: karctrl.blacklistRemove(model.num)
            }
        }
    }
}
