import QtQuick 2.4
import QtQuick.Controls 1.3
import Velmora 1.0

// The root of the main window.
Rectangle {
    id: main

    readonly property int searchFlags: QIM_SEARCH_TEXT | QIM_SEARCH_TITLE | QIM_SEARCH_ARTIST
                                       | QIM_SEARCH_MOVIE | QIM_SEARCH_LIVE | QIM_SEARCH_MIDI
                                       | QIM_SEARCH_GENRE_ALL_MASK

    function px(value) {
        return Math.round(value * scalingFactor)
    }

    color: "#ffffff"
    border.color: "#c8c8c8"

    Component.onCompleted: {
        settings.ipAddress = karctrl.karIp
        settings.capitalizeArtistNames = karctrl.capitalizeArtists
        settings.melodyVolume = karctrl.volume
        settings.language = parseInt(karsettings.value("main/language"))
        settings.theme = karsettings.value("main/theme", "white")
        searchField.forceActiveFocus()
    }

    Connections {
        target: karctrl
        function onStateChanged(ks) {
            console.log("State changed: " + ks)
            stateText.text = karctrl.stateName()
        }
        function onCapitalizeArtistsChanged(capitalize) {
            fullModel.setCapitalizedArtists(capitalize)
            reservModel.setCapitalizedArtists(capitalize)
            blacklistModel.setCapitalizedArtists(capitalize)
            settings.capitalizeArtistNames = capitalize
        }
        function onKarIpChanged(ip) {
            settings.ipAddress = ip
        }
        function onVolumeChanged(volume) {
            settings.melodyVolume = volume
        }
    }

    Connections {
        target: settings
        function onIpAddressChanged(value) {
            karctrl.setKarIp(value)
        }
        function onCapitalizeArtistNamesChanged(value) {
            karctrl.setCapitalizeArtists(value)
        }
        function onMelodyVolumeChanged(value) {
            karctrl.setVolume(value)
        }
        function onLanguageChanged(value) {
            karsettings.setValue("main/language", value)
        }
        function onThemeChanged(value) {
            karsettings.setValue("main/theme", value)
        }
    }

    // An open settings dialog would keep the application running after the window closed.
    Connections {
        target: mainwindow
        function onClosing(close) {
            settings.close()
        }
    }

    Item {
        id: topRow
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: px(56)

        Button {
            id: settingsButton
            anchors { left: parent.left; leftMargin: px(10); verticalCenter: parent.verticalCenter }
            text: qsTr("Settings")
            onClicked: {
                settings.open()
                if (!settings.visible)
                    searchField.forceActiveFocus()
            }
        }

        Text {
            id: stateText
            anchors { left: settingsButton.right; leftMargin: px(16); verticalCenter: parent.verticalCenter }
            font.pointSize: 10
            color: "#404040"
            text: karctrl.stateName()
        }

        Text {
            id: songCounterText
            anchors { right: parent.right; rightMargin: 10; top: parent.top; topMargin: 10 }
            visible: main.width > 1210
            font.pointSize: 10
            font.bold: true
            text: qsTr("Song counter:") + " " + karctrl.songCounter
        }

        Text {
            anchors { right: songCounterText.right; top: songCounterText.bottom; topMargin: 5 }
            visible: main.width > 1210
            font.pointSize: 8
            text: karctrl.lastSongDate
        }
    }

    Rectangle {
        id: filter
        anchors { left: parent.left; right: parent.right; top: topRow.bottom; bottom: parent.bottom; margins: 1 }
        color: "#f4f4f4"

        TextField {
            id: searchField
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: px(8) }
            placeholderText: qsTr("Search")
            onTextChanged: searchTimer.restart()
            Keys.onReturnPressed: {
                searchTimer.stop()
                karctrl.search(text, main.searchFlags)
            }
        }

        Timer {
            id: searchTimer
            interval: 250
            onTriggered: karctrl.search(searchField.text, main.searchFlags)
        }

        ListView {
            id: songList
            anchors { left: parent.left; right: parent.right; top: searchField.bottom; bottom: parent.bottom; topMargin: px(8) }
            clip: true
            model: fullModel
            boundsBehavior: Flickable.StopAtBounds
            delegate: Rectangle {
                width: songList.width
                height: px(26)
                color: index % 2 ? "#f4f4f4" : "#ffffff"
                Text {
                    id: numberText
                    anchors { left: parent.left; leftMargin: px(10); verticalCenter: parent.verticalCenter }
                    width: px(70)
                    font.pointSize: 10
                    color: "#808080"
                    text: num
                }
                Text {
                    anchors { left: numberText.right; right: parent.right; rightMargin: px(10); verticalCenter: parent.verticalCenter }
                    font.pointSize: 10
                    elide: Text.ElideRight
                    text: artist.length > 0 ? artist + " \u2014 " + title : title
                }
            }
        }
    }
}
