import QtQuick 2.4
import Velmora 1.0
import "helpers.js" as Helpers
import "comments.js" as Comments

// The option bar of a selected song row. Tempo, key and melody texts follow the item's value;
// the line count is not part of it, so its field reads the text again after each step.
Row {
    id: bar

    // The row's SongModelItem; the bar changes it in place.
    property var opts: null
    property int songType: MEDIA_TYPE_LIVE
    property bool showAuxiliaryButtons: true
    // The row's Comment editor that the comment button opens and closes.
    property var commentEditor: null
    // The favourites section the favourite button answers to (its details mode, its songs);
    // without one the button stays hidden.
    property var favourites: null
    property bool isFavourite: false

    readonly property int fieldWidth: Helpers.scalePixels(scalingFactor, 126)

    signal tempoChanged()
    signal keyChanged()
    signal melodyChanged()
    signal lineCountChanged()
    // The song went to the reserve list; the row starts its options afresh.
    signal reserved()

    function reset() {
        if (!opts)
            return
        showLineCount()
        refreshFavourite()
    }

    function showLineCount() {
        lineCountField.value = opts.lineCountText()
    }

    // One step on the item, and the row hears of it. change is a function, so each call on the
    // item is written out where it is used.
    function step(change, announce) {
        if (!opts)
            return
        change()
        announce()
    }

    // The text is shown before the row hears of the step, as the bound texts are.
    function stepLineCount(change) {
        step(function() { change(); showLineCount() }, lineCountChanged)
    }

    function reserve() {
        if (!opts)
            return
        karctrl.reserv(opts.num, opts.key, opts.tempo, opts.melody, opts.lineCount)
        reserved()
    }

    function refreshFavourite() {
        isFavourite = !!opts && !!favourites && favourites.detailsMode && favourites.isFavourite(opts.num)
    }

    function toggleComment() {
        if (!commentEditor || !opts)
            return
        if (commentEditor.isOpen())
            commentEditor.close()
        else
            commentEditor.open(Comments.getComment(opts.num))
    }

    spacing: 1
    onVisibleChanged: if (visible) reset()
    onOptsChanged: reset()
    Component.onCompleted: reset()

    Item {
        width: 25
        height: tempoField.height
        visible: bar.showAuxiliaryButtons

        ButtonImage {
            objectName: "addButton"
            anchors.centerIn: parent
            source: "images/itemadd"
            hintText: qsTr("Add to reserved")
            onClicked: bar.reserve()
        }
    }

    OptionField {
        id: tempoField
        objectName: "tempoField"
        width: bar.fieldWidth
        // The texts are not notifiable but change only with the value, which is: reading the
        // value here ties the text to the item's change signal.
        value: bar.opts && bar.opts.value !== undefined ? bar.opts.tempoText() : ""
        onValueDown: bar.step(function() { opts.tempoDown() }, bar.tempoChanged)
        onValueUp: bar.step(function() { opts.tempoUp() }, bar.tempoChanged)
    }

    OptionField {
        id: keyField
        objectName: "keyField"
        width: bar.fieldWidth
        value: bar.opts && bar.opts.value !== undefined ? bar.opts.toneText() : ""
        onValueDown: bar.step(function() { opts.toneDown() }, bar.keyChanged)
        onValueUp: bar.step(function() { opts.toneUp() }, bar.keyChanged)
    }

    OptionField {
        id: melodyField
        objectName: "melodyField"
        width: bar.fieldWidth
        visible: bar.songType === MEDIA_TYPE_MIDI
        value: bar.opts && bar.opts.value !== undefined ? bar.opts.melodyText() : ""
        onValueDown: bar.step(function() { opts.melodyDown() }, bar.melodyChanged)
        onValueUp: bar.step(function() { opts.melodyUp() }, bar.melodyChanged)
    }

    // Songs whose line count the machine fixes itself hide the choice.
    OptionField {
        id: lineCountField
        objectName: "lineCountField"
        width: bar.fieldWidth
        visible: !!bar.opts && !bar.opts.showLineCountParameter()
        onValueDown: bar.stepLineCount(function() { opts.prevLineCountValue() })
        onValueUp: bar.stepLineCount(function() { opts.nextLineCountValue() })
    }

    Item {
        width: 25
        height: tempoField.height
        visible: bar.showAuxiliaryButtons

        ButtonImage {
            objectName: "commentButton"
            anchors.centerIn: parent
            source: "images/itemedit"
            hintText: qsTr("Edit comments")
            onClicked: bar.toggleComment()
        }
    }

    ButtonImage {
        objectName: "favouriteButton"
        width: 20
        height: 20
        anchors.verticalCenter: tempoField.verticalCenter
        visible: !!bar.favourites && bar.favourites.detailsMode
        source: bar.isFavourite ? "images/favremove" : "images/favadd"
        hintText: bar.isFavourite ? qsTr("Remove from favourites") : qsTr("Add to favourites")
        onVisibleChanged: if (visible) bar.refreshFavourite()
        onClicked: {
            bar.favourites.toggle(bar.opts.num, bar.opts.value)
            bar.refreshFavourite()
        }
    }

}
