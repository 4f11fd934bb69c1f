import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3
import Velmora 1.0
import "helpers.js" as Helpers
import "songdrop.js" as SongDrop

// The transport bar. It keeps no player state of its own beyond what the play button does next:
// everything shown comes back from the machine through the functions Main calls.
Item {
    id: player

    // What a click on the play button does: "none" until completed, then "playlast",
    // "playreserv", "pause" or "resume".
    property string action: "none"
    // The play button's hint says what a click does now; a paused song's title blinks.
    readonly property string actionHint: action === "playlast" ? qsTr("Play last")
                                         : action === "playreserv" ? qsTr("Play reserved")
                                         : action === "pause" ? qsTr("Pause")
                                         : action === "resume" ? qsTr("Continue") : ""
    readonly property bool blinking: action === "resume"

    readonly property bool darkTheme: colorTheme.currentThemeName === "black"
    readonly property int optionFieldWidth: Helpers.scalePixels(scalingFactor, 120)

    // The blink frame survives pauses on purpose: a second pause goes on where the first stopped.
    property int blinkFrame: 0
    property bool titleHighlighted: false

    implicitWidth: bar.width
    implicitHeight: bar.height

    function transportImage(base) {
        return darkTheme ? base + "_dark" : base
    }

    function updateDynamicButton() {
        action = karctrl.reservCount() < 1 ? "playlast" : "playreserv"
    }

    function resetOptionFields() {
        tempoField.value = qsTr("Tempo")
        keyField.value = qsTr("Key")
        melodyField.value = qsTr("Melody")
    }

    function onPlayerStateChanged(ps) {
        if (ps === KarCtrl.Playing) {
            action = "pause"
        } else if (ps === KarCtrl.Paused) {
            action = "resume"
        } else {
            updatePosition(0, 0)
            titleText.text = ""
            updateDynamicButton()
            resetOptionFields()
        }
    }

    function songTitle(num, artist, title) {
        if (artist.length > 0 && title.length > 0)
            return num + " - " + title + " - " + artist
        if (artist.length > 0)
            return num + " - " + artist
        return num + " - " + title
    }

    function changeSong(num, artist, title) {
        titleText.text = songTitle(num, String(artist || ""), String(title || ""))
    }

    function twoDigits(value) {
        return value < 10 ? "0" + value : String(value)
    }

    function formatTime(seconds) {
        var s = Math.max(0, Math.floor(seconds))
        return twoDigits(Math.floor(s / 60) % 60) + ":" + twoDigits(s % 60)
    }

    function updatePosition(position, duration) {
        if (!(duration >= 1)) {
            progress.maximumValue = 0
            progress.value = 0
            progress.visible = false
            elapsedText.text = ""
            remainingText.text = ""
            return
        }
        // Past the end the machine may still count up: the bar stays full and the remaining
        // time at 00:00 rather than turning into a negative, garbled time.
        var elapsed = Math.max(0, position)
        progress.maximumValue = duration
        progress.value = Math.min(elapsed, duration)
        progress.visible = true
        elapsedText.text = formatTime(elapsed)
        remainingText.text = formatTime(Math.max(0, duration - elapsed))
    }

    function updateOptions(options) {
        if (!options)
            return
        if (options.tempoText !== undefined)
            tempoField.value = options.tempoText
        if (options.toneText !== undefined)
            keyField.value = options.toneText
        if (options.melodyText !== undefined)
            melodyField.value = options.melodyText
    }

    function playButtonClicked() {
        if (action === "playlast")
            karctrl.playLast()
        else if (action === "playreserv")
            karctrl.next()
        else if (action === "pause" || action === "resume")
            karctrl.pause()   // the controller's pause toggles
    }

    // A row from the top list carries no line count; the machine's default is 0.
    function playDropped(song) {
        var num = SongDrop.songNumber(song)
        if (num < 0)
            return
        if (karctrl.playerState === KarCtrl.Playing)
            karctrl.stop()
        var lineCount = song.lineCount === undefined ? 0 : song.lineCount
        karctrl.play(num, song.key || 0, song.tempo || 0, song.melody || 0, lineCount)
    }

    Component.onCompleted: updateDynamicButton()

    Timer {
        id: blinkTimer
        interval: 500
        repeat: true
        running: player.blinking
        onRunningChanged: if (!running) player.titleHighlighted = false
        onTriggered: {
            player.titleHighlighted = player.blinkFrame % 2 === 0
            ++player.blinkFrame
        }
    }

    Row {
        id: bar
        spacing: 10

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "images/logo.png"
                opacity: player.darkTheme ? 0.8 : 1.0
            }

            ButtonImage {
                id: stopButton
                objectName: "stopButton"
                anchors.verticalCenter: parent.verticalCenter
                source: player.transportImage("images/stop")
                hintText: qsTr("Stop")
                onClicked: karctrl.stop()
            }

            ButtonImage {
                id: playButton
                objectName: "playButton"
                anchors.verticalCenter: parent.verticalCenter
                source: player.transportImage(player.action === "pause" ? "images/pause" : "images/play")
                hintText: player.actionHint
                onClicked: player.playButtonClicked()
            }

            ButtonImage {
                id: nextButton
                anchors.verticalCenter: parent.verticalCenter
                source: player.transportImage("images/next")
                hintText: qsTr("Play next")
                onClicked: karctrl.next()
            }

            ButtonImage {
                id: rewindButton
                anchors.verticalCenter: parent.verticalCenter
                source: player.transportImage("images/rewind")
                hintText: qsTr("Rewind to start")
                onClicked: karctrl.rewind()
            }
        }

        Rectangle {
            id: songPanel
            anchors.verticalCenter: parent.verticalCenter
            width: songColumn.width + 4
            height: songColumn.height + 4
            color: colorTheme.item.bgColor
            border.color: colorTheme.item.inputControlBorderColor

            // The border, then a 1-px margin of the window's colour, then the panel.
            Rectangle {
                anchors.fill: parent
                anchors.margins: 2
                color: colorTheme.item.listViewBgColor

                Column {
                    id: songColumn
                    x: 1
                    y: 3
                    spacing: 5

                    Item {
                        width: timeRow.width
                        height: titleText.height

                        Text {
                            id: titleText
                            objectName: "titleText"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(implicitWidth, 360, parent.width - 40)
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            font.pointSize: 10
                            font.bold: true
                            color: player.titleHighlighted ? colorTheme.item.redTextColor
                                                           : colorTheme.item.textColor
                        }
                    }

                    Item {
                        id: timeRow
                        width: 400
                        height: Math.max(elapsedText.height, 8) + 2

                        Text {
                            id: elapsedText
                            objectName: "elapsedText"
                            anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                            textFormat: Text.PlainText
                            font.pointSize: 10
                            font.bold: true
                            color: colorTheme.item.textColor
                        }

                        ProgressBar {
                            id: progress
                            objectName: "progress"
                            anchors {
                                left: elapsedText.right; leftMargin: 20
                                right: remainingText.left; rightMargin: 20
                                verticalCenter: parent.verticalCenter
                            }
                            height: 8
                            visible: false
                            minimumValue: 0
                            maximumValue: 0
                            value: 0
                            style: ProgressBarStyle {
                                background: Rectangle {
                                    implicitHeight: 8
                                    color: "#E6E6E6"
                                }
                                progress: Rectangle {
                                    color: colorTheme.item.redTextColor
                                }
                            }
                        }

                        Text {
                            id: remainingText
                            objectName: "remainingText"
                            anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                            horizontalAlignment: Text.AlignRight
                            textFormat: Text.PlainText
                            font.pointSize: 10
                            font.bold: true
                            color: colorTheme.item.textColor
                        }
                    }
                }
            }
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Row {
                spacing: 2

                OptionField {
                    id: tempoField
                    objectName: "tempoField"
                    width: player.optionFieldWidth
                    minusSource: "images/left"
                    plusSource: "images/right"
                    value: qsTr("Tempo")
                    onValueDown: karctrl.tempDown()
                    onValueUp: karctrl.tempUp()
                }

                OptionField {
                    id: keyField
                    objectName: "keyField"
                    width: player.optionFieldWidth
                    minusSource: "images/left"
                    plusSource: "images/right"
                    value: qsTr("Key")
                    onValueDown: karctrl.toneDown()
                    onValueUp: karctrl.toneUp()
                }
            }

            OptionField {
                id: melodyField
                objectName: "melodyField"
                anchors.horizontalCenter: parent.horizontalCenter
                width: player.optionFieldWidth
                minusSource: "images/left"
                plusSource: "images/right"
                value: qsTr("Melody")
                onValueDown: karctrl.melodyDown()
                onValueUp: karctrl.melodyUp()
            }
        }
    }

    DropArea {
        anchors.fill: parent
        keys: ["opts"]
        onDropped: player.playDropped(SongDrop.droppedSong(drop.source))
    }
}
