import QtQuick 2.4
import QtQuick.Controls 1.3
import Velmora 1.0
import "helpers.js" as Helpers
import "comments.js" as Comments

// The root of the main window. Sections find each other by the ids declared here, so these ids
// are part of every section's interface and keep their names (mainFiter included).
Rectangle {
    id: main

    // The search area keeps its header and two result rows whatever the splitter, the black list
    // or the window's size do: otherwise the splitter strip ends up under the black list, out of
    // reach of the pointer.
    readonly property int searchAreaLeast: 34 + 2 * 26

    // The room the search area lacks is taken from the reservations first (down to their least
    // open height), then from the black list. Heights in flight are not final: the check waits for
    // the animations to end.
    function keepSearchArea() {
        if (reservHeightAnimation.running || blacklistHeightAnimation.running)
            return
        var missing = searchAreaLeast - filter.height
        if (missing <= 0)
            return
        if (reserv.sectionVisible && reserv.height > reserv.minHeight) {
            var given = Math.min(missing, reserv.height - reserv.minHeight)
            reserv.height -= given
            missing -= given
        }
        if (missing > 0 && blacklist.height > blacklist.minimumHeight)
            blacklist.height = Math.max(blacklist.minimumHeight, blacklist.height - missing)
    }

    // The one-selected-list rule, held once: a list that takes the selection says so, and the
    // lists named for it lose theirs. Two asymmetries are kept as operators know them: the
    // background music's list is a playlist of its own, not songs to sing, so no list clears
    // it; and taking it leaves the top list's selection as it is.
    readonly property var selectionClears: ({
        "mainFiter": ["topsongs", "favourite", "blacklist", "reserv"],
        "reserv": ["topsongs", "favourite", "blacklist", "mainFiter"],
        "favourite": ["topsongs", "blacklist", "reserv", "mainFiter"],
        "blacklist": ["topsongs", "favourite", "reserv", "mainFiter"],
        "topsongs": ["blacklist", "favourite", "reserv", "mainFiter"],
        "bgaplayer": ["blacklist", "favourite", "reserv", "mainFiter"]
    })

    function listTookSelection(name) {
        var lists = { "mainFiter": mainFiter, "reserv": reserv, "favourite": favourite,
                      "blacklist": blacklist, "topsongs": topsongs }
        var cleared = selectionClears[name]
        for (var i = 0; i < cleared.length; ++i)
            lists[cleared[i]].selected = false
    }

    // The most the splitter may give the reservations now.
    function reservHeightLimit() {
        var room = innerFrame.height - blacklist.height - 2 - searchAreaLeast
        return Math.max(reserv.minHeight, Math.min(reserv.maxHeight, room))
    }

    color: colorTheme.item.bgColor
    border.color: colorTheme.item.borderColor

    // The dialog is the single source of the stored values at start; the theme it resolved
    // (an unknown stored name already became "white" there) is the one the window uses.
    Component.onCompleted: {
        settings.ipAddress = karctrl.karIp
        settings.capitalizeArtistNames = karctrl.capitalizeArtists
        settings.melodyVolume = karctrl.volume
        settings.language = parseInt(karsettings.value("main/language"))
        settings.theme = karsettings.value("main/theme", "white")
        colorTheme.changeTheme(settings.theme)
    }

    Connections {
        target: karctrl
        function onImportComments(comments) {
            for (var key in comments)
                Comments.setComment(key, comments[key])
            mainFiter.readComments()
        }
        function onTopSongsListChanged(items) {
            topsongs.updateList(items)
        }
        // The favourites keep the letter case the user saved them with.
        function onCapitalizeArtistsChanged(capitalize) {
            fullModel.setCapitalizedArtists(capitalize)
            reservModel.setCapitalizedArtists(capitalize)
            blacklistModel.setCapitalizedArtists(capitalize)
            settings.capitalizeArtistNames = capitalize
        }
        function onStateChanged(ks) {
            console.log("State changed: " + ks)
            // 7 is "ok": the enum's lower-case names are not reachable from QML.
            bgaplayer.enable(ks === 7)
        }
        function onPlayerStateChanged(ps) {
            player.onPlayerStateChanged(ps)
        }
        function onPlayerSongChanged(number, artist, title) {
            player.changeSong(number, artist, title)
        }
        function onPlayerPositionChanged(pos, duration) {
            player.updatePosition(pos, duration)
        }
        function onPlayerOptionChanged(options) {
            player.updateOptions(options)
        }
        // An idle play button plays the reserve list when it has songs, so it follows the list.
        function onReservChanged() {
            player.onPlayerStateChanged(karctrl.playerState)
        }
        function onKarIpChanged(ip) {
            settings.ipAddress = ip
        }
        function onVolumeChanged(volume) {
            settings.melodyVolume = volume
        }
    }

    // Language and theme take effect at the next start; the dialog tells the user so.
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

    Player {
        id: player
        objectName: "player"
        anchors {
            left: parent.left; leftMargin: Helpers.scalePixels(scalingFactor, 10)
            top: parent.top; topMargin: 4
        }
    }

    ButtonImage {
        id: settingsButton
        anchors { left: player.right; leftMargin: 10; verticalCenter: player.verticalCenter }
        normalSource: "images/window_settings_normal.png"
        enterSource: "images/window_settings_hover.png"
        pressedSource: "images/window_settings_pressed.png"
        hintText: qsTr("Settings")
        onClicked: {
            settings.open()
            if (!settings.visible)
                mainFiter.forceActiveFocus()
        }
    }

    Text {
        id: songCounterText
        anchors { right: parent.right; rightMargin: 10; top: parent.top; topMargin: 10 }
        visible: main.width > 1210
        textFormat: Text.PlainText
        font.pointSize: 10
        font.bold: true
        color: colorTheme.item.textColor
        text: qsTr("Song counter:") + " " + karctrl.songCounter
    }

    Text {
        id: lastSongDateText
        objectName: "lastSongDateText"
        anchors { right: songCounterText.right; top: songCounterText.bottom; topMargin: 5 }
        visible: main.width > 1210
        textFormat: Text.PlainText
        font.pointSize: 8
        color: colorTheme.item.textColor
        text: karctrl.lastSongDate
    }

    Rectangle {
        id: content
        anchors { left: parent.left; right: parent.right; top: player.bottom; topMargin: 4; bottom: parent.bottom }
        color: colorTheme.item.borderColor

        Rectangle {
            id: innerFrame
            anchors { fill: parent; topMargin: 1 }
            color: colorTheme.item.borderColor

            Reserv {
                id: reserv
                objectName: "reserv"
                onSelectionTaken: main.listTookSelection("reserv")
                readonly property int minHeight: 100
                readonly property int maxHeight: 480
                anchors { left: parent.left; right: rpanel.left; top: parent.top }
                // A dragged splitter must follow the pointer, not trail behind it.
                Behavior on height {
                    enabled: !reservSplit.pressed
                    NumberAnimation {
                        id: reservHeightAnimation
                        duration: 100
                        onRunningChanged: if (!running) main.keepSearchArea()
                    }
                }
            }

            Rectangle {
                id: filter
                // A song row tells the reservation rows of the same song about a saved comment.
                signal commentChanged(int songNumber, string value)
                // The favourites tell the search list to refresh the current row's favourite mark.
                signal favouriteChanged()

                anchors {
                    left: parent.left; right: rpanel.left
                    top: reserv.bottom; topMargin: 1
                    bottom: blacklist.top; bottomMargin: 1
                }
                implicitHeight: 300
                color: colorTheme.item.listViewBgColor
                onHeightChanged: main.keepSearchArea()

                FilterSimple {
                    id: mainFiter
                    objectName: "search"
                    onSelectionTaken: main.listTookSelection("mainFiter")
                    anchors.fill: parent
                }

                MouseArea {
                    id: reservSplit
                    objectName: "reservSplit"
                    property real pressY: 0
                    anchors { left: parent.left; right: parent.right; top: parent.top }
                    height: 4
                    z: 1
                    enabled: reserv.sectionVisible
                    hoverEnabled: true
                    cursorShape: Qt.SplitVCursor
                    onPressed: pressY = mouse.y
                    onPositionChanged: {
                        if (!pressed)
                            return
                        var moved = pressY - mouse.y
                        var height = Math.max(Math.min(reserv.height - moved, main.reservHeightLimit()), reserv.minHeight)
                        reserv.height = height
                        reserv.sectionHeight = height
                    }
                }
            }

            BlackList {
                id: blacklist
                objectName: "blacklist"
                onSelectionTaken: main.listTookSelection("blacklist")
                anchors { left: parent.left; right: rpanel.left; bottom: parent.bottom }
                Behavior on height {
                    NumberAnimation {
                        id: blacklistHeightAnimation
                        duration: 100
                        onRunningChanged: if (!running) main.keepSearchArea()
                    }
                }
            }

            Item {
                id: rpanel
                objectName: "rpanel"

                // Collapsed sections keep their header; the expanded ones share what is left.
                function rebuildLayout(senderId) {
                    var total = height
                    if (total <= 0)
                        return
                    var sections = [topsongs, favourite, bgaplayer]
                    var expanded = 0
                    for (var i = 0; i < sections.length; ++i) {
                        if (sections[i].sectionVisible)
                            ++expanded
                        else
                            total -= sections[i].minimumHeight
                    }
                    // A panel shorter than the collapsed headers leaves nothing, not a negative size.
                    var share = Math.max(0, total / expanded)
                    for (i = 0; i < sections.length; ++i)
                        sections[i].height = sections[i].sectionVisible ? share : sections[i].minimumHeight
                    if (expanded > 0)
                        return
                    // An all-collapsed panel would be an empty strip; keep one section open.
                    if (senderId === "topsongs" || senderId === "favourite")
                        bgaplayer.sectionVisible = true
                    else if (senderId === "bgaplayer")
                        favourite.sectionVisible = true
                }

                anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
                width: 350
                clip: true

                Component.onCompleted: {
                    visible = Helpers.storedBool(karsettings.value("rpanel/visible"), true)
                    if (!visible)
                        width = 0
                    // The sections size themselves when they complete, which may come after
                    // this; the panel's layout must have the last word.
                    Qt.callLater(rebuildLayout, "topsongs")
                }
                Component.onDestruction: karsettings.setValue("rpanel/visible", visible)

                onHeightChanged: rebuildLayout("topsongs")

                Behavior on width {
                    NumberAnimation { duration: 40 }
                }

                Rectangle {
                    id: rightSeparator
                    anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                    width: 1
                    color: colorTheme.item.borderColor
                }

                TopSongs {
                    id: topsongs
                    objectName: "topsongs"
                    onSelectionTaken: main.listTookSelection("topsongs")
                    anchors { left: rightSeparator.right; right: parent.right; top: parent.top }
                    height: rpanel.height / 3
                    onSectionVisibleChanged: rpanel.rebuildLayout("topsongs")
                    Behavior on height {
                        NumberAnimation { duration: 100 }
                    }
                }

                Favourite {
                    id: favourite
                    objectName: "favourite"
                    onSelectionTaken: main.listTookSelection("favourite")
                    anchors { left: rightSeparator.right; right: parent.right; top: topsongs.bottom }
                    height: rpanel.height / 3
                    onSectionVisibleChanged: rpanel.rebuildLayout("favourite")
                    Behavior on height {
                        NumberAnimation { duration: 100 }
                    }
                }

                BGAPlayer {
                    id: bgaplayer
                    objectName: "bgaplayer"
                    onSelectionTaken: main.listTookSelection("bgaplayer")
                    anchors { left: rightSeparator.right; right: parent.right; top: favourite.bottom }
                    height: rpanel.height / 3
                    onSectionVisibleChanged: rpanel.rebuildLayout("bgaplayer")
                    Behavior on height {
                        NumberAnimation { duration: 100 }
                    }
                }
            }

            Rectangle {
                id: rpanelVisibilityToggler
                objectName: "rpanelVisibilityToggler"
                anchors { left: rpanel.left; leftMargin: -14; top: parent.top; topMargin: 10 }
                width: 12
                height: 12
                radius: 2
                z: 1
                color: colorTheme.item.bgColor

                ButtonImage {
                    anchors.fill: parent
                    source: rpanel.visible ? "images/collapse_rpanel" : "images/expand_rpanel"
                    // A panel shown again takes less room than at a fresh start.
                    onClicked: {
                        rpanel.visible = !rpanel.visible
                        rpanel.width = rpanel.visible ? 300 : 0
                    }
                }
            }
        }
    }

    CustomComboBoxStyle {
        id: customComboBoxStyle
    }

    Loader {
        id: colorTheme
        objectName: "colorTheme"
        property string currentThemeName: "white"

        function changeTheme(newTheme) {
            console.log("changeTheme:", newTheme)
            if (newTheme === "black") {
                source = "BlackTheme.qml"
                currentThemeName = "black"
            } else {
                if (newTheme !== "white")
                    console.log("unknown theme passed:", newTheme)
                source = "WhiteTheme.qml"
                currentThemeName = "white"
            }
        }

        source: "WhiteTheme.qml"
    }

    HintPopup {
        id: hintPopup
        x: 0
        y: 0
        width: 0
        height: 0
    }
}
