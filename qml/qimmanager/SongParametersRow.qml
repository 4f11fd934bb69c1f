import QtQuick 2.4
import Velmora 1.0
import "helpers.js" as Helpers

// One song on one line. The search rows and the reservation rows both show it, so it takes
// the song's fields as properties instead of reading the roles of whichever list holds it.
Item {
    id: songLine

    property int songNumber: 0
    property bool backVocal: false
    // Texts the line shows as they are given, without a binding of their own in each line.
    property alias songType: typeIcon.songType
    property alias songTitle: titleText.text
    property alias songArtist: artistText.text
    property int songDuration: 0
    property bool showDuration: false
    property alias commentTextValue: commentLabel.text

    // Title and artist have their own widths where the row holds them with the duration; a
    // narrower row (a small window) shrinks both in proportion, so the duration stays in sight.
    readonly property real __durationSpace: durationLabel.item ? 10 + durationLabel.item.implicitWidth : 0
    // Lines of one list have the same widths, which the list works out once for all of them.
    property var columnWidths: null
    readonly property var __columns: columnWidths || Helpers.songLineColumns(width, __durationSpace)

    implicitHeight: numberText.height + 10

    // Number, back-vocal mark, badge and title start at fixed places, as the three before the
    // title have fixed widths: numbers, where anchors to each other would be bindings, and a
    // result makes these lines by the screenful. Helpers.songLineColumns counts on these places.
    // For the same reason the parts are centred by their y, where an anchor line would be a
    // value the script engine allocates for every part of every line.
    Text {
        id: numberText
        x: 16
        y: Helpers.centredY(songLine.height, height)
        width: 50
        textFormat: Text.PlainText
        font.pointSize: 10
        font.bold: true
        color: colorTheme.item.redTextColor
        text: songLine.songNumber
    }

    // Rows without back vocals keep the gap, so titles of neighbouring rows stay aligned.
    Image {
        id: backVocalMark
        x: 82
        y: Helpers.centredY(songLine.height, height)
        width: 16
        height: 16
        fillMode: Image.Pad
        visible: songLine.backVocal
        source: songLine.backVocal ? "images/backvocalnormal.png" : ""
    }

    // As wide as a badge also for types without one, so that titles stay in one column.
    SongTypeImage {
        id: typeIcon
        x: 108
        y: Helpers.centredY(songLine.height, height)
        width: 32
        fillMode: Image.Pad
        opacity: colorTheme.currentThemeName === "black" ? 0.8 : 1.0
    }

    Text {
        id: titleText
        x: 150
        y: Helpers.centredY(songLine.height, height)
        width: songLine.__columns[0]
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pointSize: 10
        font.bold: true
        color: colorTheme.item.textColor
    }

    Text {
        id: artistText
        objectName: "artistText"
        x: titleText.x + titleText.width + 10
        y: Helpers.centredY(songLine.height, height)
        width: songLine.__columns[1]
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pointSize: 10
        color: colorTheme.item.textColor
    }

    // Only the reservation list shows durations: the search rows, made by the screenful, build
    // no label for one.
    Loader {
        id: durationLabel
        x: artistText.x + artistText.width + 10
        y: Helpers.centredY(songLine.height, height)
        active: songLine.showDuration
        sourceComponent: Text {
            objectName: "durationText"
            textFormat: Text.PlainText
            font.pointSize: 10
            font.bold: true
            color: colorTheme.item.textColor
            text: Helpers.durationText(songLine.songDuration)
        }
    }

    Text {
        id: commentLabel
        objectName: "commentText"
        x: artistText.x + artistText.width + songLine.__durationSpace + 16
        y: Helpers.centredY(songLine.height, height)
        width: Math.max(0, songLine.width - 10 - x)
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pointSize: 9
        color: colorTheme.item.textColor
    }
}
