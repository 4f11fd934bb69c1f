import QtQuick 2.15
import QtQuick.Controls 1.3
import QtQuick.Window 2.15
import Velmora 1.0
import "helpers.js" as Helpers
import "comments.js" as Comments

// The search field with its three filters and the list of what the controller found.
Rectangle {
    id: searchArea

    property bool selected: true
    // Every stored comment by song number, read in one go: rows come and go with each result
    // and scrolling, and each would otherwise ask the store for its own.
    property var comments: Comments.allComments()

    // The list took the window's selection: the window clears the lists its rule names.
    signal selectionTaken()

    // Indexed by the combos' rows.
    readonly property var fieldFlags: [
        QIM_SEARCH_ARTIST | QIM_SEARCH_TITLE | QIM_SEARCH_TEXT | QIM_SEARCH_MOVIE,
        QIM_SEARCH_ARTIST | QIM_SEARCH_TITLE | QIM_SEARCH_MOVIE,
        QIM_SEARCH_TITLE | QIM_SEARCH_MOVIE,
        QIM_SEARCH_ARTIST,
        QIM_SEARCH_TEXT
    ]
    readonly property var typeFlags: [
        QIM_SEARCH_MIDI | QIM_SEARCH_LIVE,
        QIM_SEARCH_MIDI,
        QIM_SEARCH_LIVE
    ]

    function genreFlags(index) {
        return index > 0 ? (1 << index) : QIM_SEARCH_GENRE_ALL_MASK
    }

    function searchFlags() {
        return fieldFlags[fieldCombo.currentIndex] | typeFlags[typeCombo.currentIndex]
                | genreFlags(genreCombo.currentIndex)
    }

    function filterChanged() {
        searchTimer.stop()
        // A search always brings a new list. Its frame is asked for before the search begins,
        // so the pause the window keeps between a change and the frame that shows it passes
        // while the search runs and the new rows are made, not after them.
        if (Window.window)
            Window.window.update()
        karctrl.search(searchField.text, searchFlags())
    }

    // One list of the window at a time shows its selection.
    function selectThisList() {
        selected = true
        selectionTaken()
    }

    function pressRow(index) {
        selectThisList()
        songList.makeCurrent(index)
    }

    // What the keys, a double click and the selected row's controls do to a row, through its
    // SongModelItem; the rows themselves declare no functions.
    function playRow(row) {
        if (row && row.opts)
            karctrl.playOrReserv(row.opts.num, row.opts.value, row.opts.lineCount)
    }

    // The default options: nothing shifted, the melody at the level the settings give.
    function resetOptions(opts) {
        if (!opts)
            return
        opts.resetValue()
        opts.melody = karctrl.volume
        if (rowControls.row && rowControls.row.opts === opts)
            rowControls.reset()
    }

    // The rows shown take the stored text from the list's comments; reservation rows of the
    // same song learn it through the bus.
    function saveComment(row, value) {
        if (!row || !row.opts)
            return
        Comments.setComment(row.opts.num, value)
        readComments()
        filter.commentChanged(row.opts.num, value)
    }

    function commentOf(songNumber) {
        var comment = comments[songNumber]
        return comment === undefined ? "" : comment
    }

    // After the store changed: the rows shown take the new texts through their bindings.
    function readComments() {
        comments = Comments.allComments()
    }

    function refreshFavourite() {
        if (rowControls.row)
            rowControls.bar.refreshFavourite()
    }

    color: colorTheme.item.borderColor
    height: 150
    onActiveFocusChanged: if (activeFocus) searchField.forceActiveFocus()

    Timer {
        id: searchTimer
        interval: 250
        repeat: false
        onTriggered: searchArea.filterChanged()
    }

    Connections {
        target: filter
        function onFavouriteChanged() {
            searchArea.refreshFavourite()
        }
    }

    Connections {
        target: fullModel
        function onModelAboutToBeReset() {
            songList.lastIndex = songList.currentIndex
            songList.lastSelected = searchArea.selected
        }
    }

    Connections {
        target: karctrl
        function onSearchResultChanged(available, total) {
            // A shorter result has no row at the old place; nothing stays current then.
            songList.putBack(songList.lastIndex < songList.count ? songList.lastIndex : -1)
            searchArea.selected = songList.lastSelected
        }
        function onVolumeChanged(volume) {
            // The option bar's melody text follows the item's value.
            if (songList.currentItem && songList.currentItem.opts)
                songList.currentItem.opts.melody = karctrl.volume
        }
    }

    Rectangle {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 34
        color: colorTheme.item.bgColor

        Row {
            id: filterRow
            // The combos have their own widths where the header holds them; a narrower header
            // (the first-start window) shrinks them in proportion, so the whole row stays in sight.
            readonly property var comboWidths: Helpers.shrinkToRoom(
                header.width - 2 * anchors.leftMargin - searchField.width - 3 * spacing,
                [210, 140, 145], [90, 90, 90])

            anchors { left: parent.left; leftMargin: 6; verticalCenter: parent.verticalCenter }
            spacing: 6

            CustomTextField {
                id: searchField
                objectName: "searchField"
                width: 240
                height: 26
                focus: true
                onTextChanged: searchTimer.restart()
                // The keys act on the search list, so it shows the selection first: what
                // Return plays is the row the operator sees highlighted.
                Keys.onReturnPressed: {
                    searchArea.selectThisList()
                    searchArea.playRow(songList.currentItem)
                }
                Keys.onUpPressed: {
                    searchArea.selectThisList()
                    songList.moveCurrent(-1)
                }
                Keys.onDownPressed: {
                    searchArea.selectThisList()
                    songList.moveCurrent(1)
                }
            }

            // Only the user's choices search: the combos also set their indexes while they are
            // built, before the other filters have theirs.
            ComboBox {
                id: fieldCombo
                objectName: "fieldCombo"
                width: filterRow.comboWidths[0]
                height: 26
                style: customComboBoxStyle
                model: [qsTr("All"), qsTr("Title and singer"), qsTr("Title"), qsTr("Singer"),
                        qsTr("Text")]
                onActivated: searchArea.filterChanged()
            }

            ComboBox {
                id: typeCombo
                objectName: "typeCombo"
                width: filterRow.comboWidths[1]
                height: 26
                style: customComboBoxStyle
                model: [qsTr("MIDI and LIVE"), qsTr("MIDI only"), qsTr("LIVE only")]
                onActivated: searchArea.filterChanged()
            }

            ComboBox {
                id: genreCombo
                objectName: "genreCombo"
                width: filterRow.comboWidths[2]
                height: 26
                style: customComboBoxStyle
                model: [qsTr("All"), qsTr("Children"), qsTr("Patriotic"), qsTr("Romances"),
                        qsTr("Chanson"), qsTr("Folk"), qsTr("OST"), qsTr("Pop"), qsTr("Rock"),
                        qsTr("Rap"), qsTr("Retro")]
                onActivated: searchArea.filterChanged()
            }
        }
    }

    // What a row's drag moves in its place.
    Item {
        id: rowDragProxy
    }

    SongRowControls {
        id: rowControls
        row: songList.currentItem !== null && songList.currentItem.selected && !songList.currentItem.pooled
             ? songList.currentItem : null
        favourites: favourite
        selectionKept: songList.puttingBack
        onPlayClicked: searchArea.playRow(row)
        onReserved: searchArea.resetOptions(row ? row.opts : null)
        onCommentEdited: searchArea.saveComment(row, value)
        onCommentFinished: searchField.forceActiveFocus()
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: header.bottom }
        anchors.bottom: parent.bottom
        color: colorTheme.item.listViewBgColor

        ScrollView {
            anchors.fill: parent
            style: CustomScrollBarStyle {}

            ListView {
                id: songList
                objectName: "songList"

                property int lastIndex: -1
                property bool lastSelected: true
                // The row that shows the selection: the current row, held while a new result
                // puts the current row back.
                property int shownIndex: -1
                property bool puttingBack: false
                // The options of the row that shows the selection, as it took them.
                property QtObject shownOpts: null

                // The operator's way to a row: a press or an arrow. The rows take their new
                // heights before the view brings the row reached into sight; placed by its
                // height unselected, the grown row would keep its controls out of sight below.
                function makeCurrent(index) {
                    if (index === currentIndex)
                        return
                    shownIndex = index
                    forceLayout()
                    currentIndex = index
                }

                function moveCurrent(by) {
                    var index = currentIndex + by
                    if (index >= 0 && index < count)
                        makeCurrent(index)
                }

                // However a row became current (a press, an arrow, the view's own first row, a
                // new result putting the current row back), the row left and the row reached
                // start from the default options: whichever row the operator plays then, it
                // plays at the melody level of the settings. The row left may have gone with
                // its result; the property lets go of a deleted item by itself.
                function takeCurrentOptions() {
                    var reached = currentItem !== null ? currentItem.opts : null
                    if (reached === shownOpts)
                        return
                    var left = shownOpts
                    shownOpts = reached
                    searchArea.resetOptions(left)
                    searchArea.resetOptions(reached)
                }

                // The view keeps the index over a reset to an empty list and the new rows, but no
                // current row: nothing would answer Return, the volume or a press elsewhere. Asked
                // for the index again after none, it takes the row it has built for it. The rows
                // show the selection from shownIndex, so none of them drops and builds its
                // option bar on the way.
                function putBack(index) {
                    puttingBack = true
                    if (index >= 0 && currentItem === null)
                        currentIndex = -1
                    currentIndex = index
                    puttingBack = false
                    shownIndex = index
                }

                onCurrentIndexChanged: {
                    if (!puttingBack)
                        shownIndex = currentIndex
                }
                // Whichever way a row becomes current, the view makes or takes an item for it.
                onCurrentItemChanged: takeCurrentOptions()

                model: fullModel
                // Rows scrolled away wait to show other songs instead of being made anew.
                reuseItems: true
                cacheBuffer: 0
                clip: true
                // The view scrolls the current row into sight by following its highlight (none
                // is drawn). A highlight gliding at its own pace reaches the end of a row that
                // has just grown frames late or not at all, leaving its controls below the list.
                highlightFollowsCurrentItem: true
                highlightMoveDuration: 0
                highlightResizeDuration: 0
                boundsBehavior: Flickable.StopAtBounds
                maximumFlickVelocity: 700

                delegate: SongItemDelegate {
                    id: songRow
                    width: songList.width
                    songNumber: model.num
                    songType: model.type
                    songTitle: model.title
                    songArtist: model.artist
                    backVocal: model.bvocal
                    opts: model.opts
                    comment: searchArea.commentOf(model.num)
                    // A row the list lets go at a reset has no index (-1), which is not "no
                    // row current": it would build the option bar of every row on its way out.
                    selected: index >= 0 && index === songList.shownIndex && searchArea.selected
                    dragProxy: rowDragProxy
                    onRowPressed: searchArea.pressRow(index)
                    onRowDoubleClicked: searchArea.playRow(songRow)
                }
            }
        }
    }
}
