import QtQuick 2.4
import QtQuick.Controls 1.3

// The machine's most-played songs. The controller hands over the whole list each time it
// changes; the right panel decides the height once the section is up.
CollapsibleSection {
    id: topSongsSection

    property bool selected: false
    // The list took the window's selection: the window clears the lists its rule names.
    signal selectionTaken()

    // The machine numbers the user's own songs and the songs played from a USB stick in this
    // range; they are not catalogue songs and have no place in the chart.
    readonly property int firstPrivateSong: 11000
    readonly property int lastPrivateSong: 11699

    title: qsTr("Top-100")
    settingsKey: "top100/sectionVisible"
    fitsHeightOnToggle: false
    clip: true

    function isPrivateSong(num) {
        return num >= firstPrivateSong && num <= lastPrivateSong
    }

    function fieldText(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    // Rows keep one type per field, so a malformed entry is dropped rather than shown half.
    function updateList(items) {
        songs.clear()
        if (!items)
            return
        for (var i = 0; i < items.length; ++i) {
            var item = items[i]
            var num = item ? Number(item.num) : NaN
            if (!(num > 0 && num % 1 === 0) || isPrivateSong(num))
                continue
            songs.append({ "num": num, "title": fieldText(item.title),
                         "artist": fieldText(item.artist) })
        }
    }

    function select() {
        selected = true
        selectionTaken()
    }

    function playCurrent() {
        if (scroller.view.currentIndex >= 0 && scroller.view.currentIndex < songs.count)
            karctrl.playOrReserv(songs.get(scroller.view.currentIndex).num, 0, 0)
    }

    ListModel {
        id: songs
    }

    SongListView {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        visible: topSongsSection.sectionVisible
        listObjectName: "topSongsRows"
        model: songs
        highlightFollowsCurrentItem: false
        delegate: rowDelegate
    }

    Component {
        id: rowDelegate

        Rectangle {
            id: row

            property bool isSelected: ListView.isCurrentItem && topSongsSection.selected

            width: scroller.view.width
            height: 25
            color: isSelected ? colorTheme.item.selectionColor : "transparent"

            // Plain options and no line count, so that whoever takes the song uses its defaults.
            DraggableSongArea {
                anchors.fill: parent
                dragSourceName: "topSongDrag"
                opts: ({ "num": model.num, "key": 0, "tempo": 0, "melody": 0 })
                onPressed: {
                    scroller.view.currentIndex = index
                    topSongsSection.select()
                }
                onDoubleClicked: topSongsSection.playCurrent()
            }

            Text {
                id: numberText
                x: 16
                width: 40
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                textFormat: Text.PlainText
                font.pointSize: 10
                font.bold: true
                color: colorTheme.item.redTextColor
                text: model.num
            }

            Text {
                id: titleText
                anchors { left: numberText.right; leftMargin: 6; verticalCenter: parent.verticalCenter }
                width: row.width / 2
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pointSize: 10
                font.bold: true
                color: colorTheme.item.textColor
                text: model.title
            }

            Text {
                objectName: "topSongArtist"
                anchors { left: titleText.right; leftMargin: 6; verticalCenter: parent.verticalCenter }
                // A third of the row would reach past the edge of a narrow panel, where the
                // text would be cut instead of elided.
                width: Math.max(0, Math.min(row.width / 3, row.width - x - 6))
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pointSize: 10
                color: colorTheme.item.textColor
                text: karctrl.capitalizeArtists ? model.artist.toLocaleUpperCase() : model.artist
            }
        }
    }
}
