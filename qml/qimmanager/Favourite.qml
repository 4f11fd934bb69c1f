import QtQuick 2.4
import QtQuick.Controls 1.3
import "helpers.js" as Helpers
import "favourite.js" as Favourite

// Named users, each with the songs they like and the options they like them with. The user
// list and one user's songs share the section; the songs go through favoritesModel so that
// their rows carry the same song items as every other list.
CollapsibleSection {
    id: favouriteSection

    property bool selected: false
    // The list took the window's selection: the window clears the lists its rule names.
    signal selectionTaken()
    property bool detailsMode: false
    property int userId: -1
    property string userName: ""
    readonly property var sortChoices: [qsTr("By number"), qsTr("By singer"), qsTr("By title")]

    title: qsTr("Favourites")
    settingsKey: "favourite/sectionVisible"
    clip: true

    // One list at a time shows a selection across the window.
    function takeSelection() {
        selected = true
        selectionTaken()
    }

    function chooseUser(row) {
        userView.view.currentIndex = row
        if (row >= 0 && row < usersModel.count) {
            userId = usersModel.get(row).userid
            userName = usersModel.get(row).username
        } else {
            userId = -1
            userName = ""
        }
    }

    // The last user listed ends up chosen, and it is also the current row, so that Delete
    // always names the row the user sees highlighted.
    function rebuildUsers() {
        usersModel.clear()
        userId = -1
        userName = ""
        var users = Favourite.getUsers()
        for (var i = 0; i < users.length; ++i) {
            usersModel.append({ "userid": users[i].id, "username": String(users[i].username),
                                "usernote": users[i].usernote === null ? "" : String(users[i].usernote) })
            userId = users[i].id
            userName = String(users[i].username)
        }
        userView.view.currentIndex = usersModel.count - 1
    }

    // A literal prefix match: a name holding "+" or "(" must find itself, not break the search.
    function showMatchingUsers(name) {
        var prefix = name.toLowerCase()
        for (var i = 0; i < usersModel.count; ++i) {
            if (String(usersModel.get(i).username).toLowerCase().indexOf(prefix) === 0) {
                userView.view.positionViewAtIndex(i, ListView.Beginning)
                chooseUser(i)
            }
        }
    }

    function askAndAddUser() {
        var answer = karctrl.askForUserName(qsTr("Enter user name:"))
        if (!answer || !answer.accepted || answer.text === undefined || answer.text === null)
            return
        var name = String(answer.text).trim()
        if (name.length === 0)
            return
        Favourite.addUser(name)
        rebuildUsers()
        showMatchingUsers(name)
    }

    function confirmAndRemoveUser() {
        if (userId < 0)
            return
        if (!karctrl.confirm(qsTr("Remove %1?").arg(userName)))
            return
        if (Favourite.removeUser(userId) > 0) {
            rebuildUsers()
            chooseUser(usersModel.count - 1)
        }
    }

    // In the order the sort combo shows, also on entering a user after a restart.
    function rebuildSongs(user) {
        favoritesModel.clear()
        var songs = Favourite.getUserSongs(user)
        for (var i = 0; i < songs.length; ++i)
            favoritesModel.append(Number(songs[i].songnum), Number(songs[i].songopts) >>> 0)
        favoritesModel.sort(sortFlags(sortCombo.currentIndex))
    }

    // The controller empties every song list when the machine comes back; an open user's
    // songs are shown again.
    function refillOpenUser() {
        if (detailsMode && userId >= 0)
            rebuildSongs(userId)
    }

    function openUser(row) {
        chooseUser(row)
        rebuildSongs(userId)
        detailsMode = true
    }

    function addSong(user, num, value) {
        if (user < 0)
            return
        Favourite.addUserSong(user, num, value)
        rebuildSongs(user)
        filter.favouriteChanged()
    }

    function removeSong(user, num) {
        Favourite.removeUserSong(user, num)
        rebuildSongs(user)
        filter.favouriteChanged()
    }

    // Lists that carry no packed options (the top list) give plain options.
    function payloadValue(payload) {
        return typeof payload.value === "number" ? payload.value >>> 0 : 0
    }

    function droppedSong(drop) {
        var source = drop.source
        if (!source || !source.opts || source.opts.num === undefined)
            return null
        return source.opts
    }

    function isFavourite(songnum) {
        return detailsMode && userId >= 0 && Favourite.isUserSong(userId, songnum)
    }

    function toggle(num, opts) {
        if (isFavourite(num))
            removeSong(userId, num)
        else if (userId >= 0)
            addSong(userId, num, Number(opts) >>> 0)
    }

    function sortFlags(index) {
        return Helpers.sortFlags(index, SORTBY_NUMBER, SORTBY_ARTIST, SORTBY_TITLE)
    }

    function storedSortIndex() {
        return Helpers.storedSortIndex(karsettings.value("songview/sortBy", 0), sortChoices.length)
    }

    Component.onCompleted: {
        sortCombo.currentIndex = storedSortIndex()
        rebuildUsers()
    }

    Component.onDestruction: karsettings.setValue("songview/sortBy", sortCombo.currentIndex)

    Connections {
        target: karctrl
        function onSongListsCleared() { favouriteSection.refillOpenUser() }
    }

    ListModel {
        id: usersModel
    }

    headerLeftItems: [
        ButtonImage {
            id: addUserButton
            objectName: "addUserButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: !favouriteSection.detailsMode
            source: "images/useradd"
            text: qsTr("Add")
            onClicked: favouriteSection.askAndAddUser()
        },

        ButtonImage {
            id: removeUserButton
            objectName: "removeUserButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: !favouriteSection.detailsMode && favouriteSection.userId >= 0
            source: "images/itemremove"
            text: qsTr("Delete")
            onClicked: favouriteSection.confirmAndRemoveUser()
        },

        ButtonImage {
            id: backButton
            objectName: "backButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: favouriteSection.detailsMode
            source: "images/favback"
            text: qsTr("Back")
            onClicked: favouriteSection.detailsMode = false
        },

        Text {
            id: userNameText
            objectName: "userNameText"
            anchors.verticalCenter: parent.verticalCenter
            visible: favouriteSection.detailsMode
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pointSize: 10
            font.bold: true
            color: "gray"
            text: favouriteSection.userName
        }
    ]

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        visible: favouriteSection.sectionVisible

        SongListView {
            id: userView
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: favouriteSection.detailsMode ? 0 : songView.width
            visible: !favouriteSection.detailsMode
            listObjectName: "userList"
            boundsBehavior: Flickable.StopAtBounds
            model: usersModel
            delegate: userDelegate
        }

        // The header has no room left beside the user's name in a narrow panel.
        Item {
            id: songTools
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 30
            visible: favouriteSection.detailsMode

            ComboBox {
                id: sortCombo
                objectName: "sortCombo"
                anchors { right: parent.right; rightMargin: 5; verticalCenter: parent.verticalCenter }
                width: 130
                height: 26
                style: customComboBoxStyle
                model: favouriteSection.sortChoices
                onCurrentIndexChanged: {
                    if (favouriteSection.detailsMode)
                        favoritesModel.sort(favouriteSection.sortFlags(currentIndex))
                }
            }
        }

        SongListView {
            id: songView
            anchors { left: parent.left; right: parent.right; top: songTools.bottom; bottom: parent.bottom }
            visible: favouriteSection.detailsMode
            listObjectName: "songList"
            boundsBehavior: Flickable.StopAtBounds
            model: favoritesModel
            delegate: songDelegate
        }

        // Rows take no drops of their own: a song dropped anywhere on them goes to the user.
        DropArea {
            id: songDropArea
            anchors.fill: songView
            enabled: favouriteSection.detailsMode
            keys: ["opts"]
            onDropped: {
                var song = favouriteSection.droppedSong(drop)
                if (song !== null)
                    favouriteSection.addSong(favouriteSection.userId, song.num, favouriteSection.payloadValue(song))
            }
        }
    }

    Component {
        id: userDelegate

        Rectangle {
            id: userRow
            property bool isSelected: ListView.isCurrentItem && favouriteSection.selected
            width: userView.view.width
            height: 24
            color: isSelected || userDrop.containsDrag ? colorTheme.item.selectionColor : "transparent"

            Text {
                anchors { left: parent.left; leftMargin: 16; right: openButton.left; rightMargin: 6
                          verticalCenter: parent.verticalCenter }
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pointSize: 10
                font.bold: true
                color: colorTheme.item.textColor
                text: username
            }

            MouseArea {
                anchors.fill: parent
                onClicked: {
                    favouriteSection.chooseUser(index)
                    favouriteSection.takeSelection()
                }
                onDoubleClicked: {
                    favouriteSection.takeSelection()
                    favouriteSection.openUser(index)
                }
            }

            ButtonImage {
                id: openButton
                objectName: "openButton"
                anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                visible: userRow.isSelected
                source: "images/favopen"
                onClicked: favouriteSection.openUser(index)
            }

            DropArea {
                id: userDrop
                anchors.fill: parent
                keys: ["opts"]
                onDropped: {
                    var song = favouriteSection.droppedSong(drop)
                    if (song !== null)
                        favouriteSection.addSong(userid, song.num, favouriteSection.payloadValue(song))
                }
            }
        }
    }

    Component {
        id: songDelegate

        Item {
            id: songRow
            property bool isSelected: ListView.isCurrentItem && favouriteSection.selected
            property var item: opts
            width: songView.view.width
            height: isSelected ? Helpers.scalePixels(scalingFactor, 78) : 24

            // The fields show texts only on the selected row; they follow the item's value,
            // whose change signal stands for the texts too.
            readonly property bool showsOptions: isSelected && !!item

            // Every change is stored at once: nothing waits for the window to close.
            function step(change) {
                change()
                Favourite.addUserSong(favouriteSection.userId, num, item.value)
            }

            Rectangle {
                anchors.fill: parent
                visible: songRow.isSelected
                color: colorTheme.item.selectionColor
            }

            // The whole row, as in the search list: a row that grows or moves between the two
            // clicks of a double-click still takes the second where it lands.
            DraggableSongArea {
                anchors.fill: parent
                opts: songRow.item
                onPressed: {
                    songView.view.currentIndex = index
                    favouriteSection.takeSelection()
                }
                onDoubleClicked: karctrl.playOrReserv(num, songRow.item.value, 0)
            }

            Text {
                id: numberText
                anchors { left: parent.left; top: parent.top }
                width: 50
                height: 24
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignRight
                textFormat: Text.PlainText
                font.pointSize: 10
                font.bold: true
                color: colorTheme.item.redTextColor
                text: num
            }

            Text {
                id: titleText
                anchors { left: numberText.right; leftMargin: 6; top: parent.top }
                width: songRow.width / 2
                height: 24
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pointSize: 10
                font.bold: true
                color: colorTheme.item.textColor
                text: title
            }

            Text {
                objectName: "songArtist"
                anchors { left: titleText.right; leftMargin: 6; top: parent.top }
                // Kept off the panel's edge, and off the remove button of the selected row.
                width: Math.max(0, Math.min(songRow.width / 3, songRow.width - x - 6
                                            - (songRow.isSelected ? songRow.width - removeSongButton.x : 0)))
                height: 24
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pointSize: 10
                color: colorTheme.item.textColor
                text: artist
            }

            Column {
                anchors { left: parent.left; leftMargin: 16; top: parent.top; topMargin: 26 }
                visible: songRow.isSelected
                spacing: 1

                Row {
                    spacing: 1

                    OptionField {
                        id: tempoField
                        objectName: "tempoField"
                        width: Helpers.scalePixels(scalingFactor, 110)
                        value: songRow.showsOptions && songRow.item.value !== undefined ? songRow.item.tempoText() : ""
                        onValueDown: songRow.step(function() { songRow.item.tempoDown() })
                        onValueUp: songRow.step(function() { songRow.item.tempoUp() })
                    }

                    OptionField {
                        id: keyField
                        objectName: "keyField"
                        width: Helpers.scalePixels(scalingFactor, 110)
                        value: songRow.showsOptions && songRow.item.value !== undefined ? songRow.item.toneText() : ""
                        onValueDown: songRow.step(function() { songRow.item.toneDown() })
                        onValueUp: songRow.step(function() { songRow.item.toneUp() })
                    }
                }

                OptionField {
                    id: melodyField
                    objectName: "melodyField"
                    width: Helpers.scalePixels(scalingFactor, 110)
                    value: songRow.showsOptions && songRow.item.value !== undefined ? songRow.item.melodyText() : ""
                    visible: type === MEDIA_TYPE_MIDI
                    onValueDown: songRow.step(function() { songRow.item.melodyDown() })
                    onValueUp: songRow.step(function() { songRow.item.melodyUp() })
                }
            }

            ButtonImage {
                id: removeSongButton
                objectName: "removeSongButton"
                anchors { right: parent.right; rightMargin: 5; top: parent.top; topMargin: 7 }
                visible: songRow.isSelected
                source: "images/itemremove"
                onClicked: favouriteSection.removeSong(favouriteSection.userId, num)
            }
        }
    }
}
