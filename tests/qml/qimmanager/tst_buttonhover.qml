import QtQuick 2.4
import QtTest 1.1
import QtQuick.LocalStorage 2.0
import "qrc:/qml/qimmanager"

// An image button shows its hover only while the pointer is over it, also when the button
// appears or is moved by its row's layout while the pointer rests: the window hovers what lies
// under the pointer before it lays the row out, so a button shown in a row stands for a moment
// where its neighbour is.
TestCase {
    id: test
    name: "ButtonHover"
    width: 500
    height: 400
    when: windowShown
    visible: true

    QtObject {
        id: karctrl
        property var nameAnswer: ({ "accepted": true, "text": "Anna" })
        signal songListsCleared()
        function askForUserName(question) { return nameAnswer }
        function confirm(question) { return false }
        function playOrReserv(num, songopts, lineCount) { }
    }
    FakeSettings { id: karsettings }
    Loader {
        id: colorTheme
        property string currentThemeName: "white"
        source: "qrc:/qml/qimmanager/WhiteTheme.qml"
    }
    HintPopup { id: hintPopup }
    CustomComboBoxStyle { id: customComboBoxStyle }
    Item {
        id: filter
        signal favouriteChanged()
        signal commentChanged(int songNumber, string value)
    }
    QtObject { id: topsongs; property bool selected: true }
    QtObject { id: blacklist; property bool selected: true }
    QtObject { id: reserv; property bool selected: true }
    QtObject { id: mainFiter; property bool selected: true }
    ListModel {
        id: favoritesModel
        function sort(flags) { }
    }

    // Two captioned buttons side by side, as a section header has them. A button hidden from
    // the start has never been given its place in the row.
    Component {
        id: pairComponent
        Row {
            x: 20
            y: 20
            spacing: 20
            property bool firstShown: true
            property bool secondShown: true
            ButtonImage {
                objectName: "first"
                visible: parent.firstShown
                source: "images/useradd"
                text: "Add"
            }
            ButtonImage {
                objectName: "second"
                visible: parent.secondShown
                source: "images/itemremove"
                text: "Delete"
            }
        }
    }
    Component {
        id: favouriteComponent
        Favourite { width: 400; height: 300 }
    }

    function letTheWindowDraw() {
        waitForRendering(test, 300)
        wait(20)
    }

    function looksHovered(button) {
        var caption = findChild(button, "caption")
        var hoverImage = findChild(button, "hoverImage")
        return button.hovered && hoverImage.visible
               && Qt.colorEqual(caption.color, colorTheme.item.redTextColor)
    }

    function looksAtRest(button) {
        var caption = findChild(button, "caption")
        return !button.hovered && !findChild(button, "hoverImage").visible
               && Qt.colorEqual(caption.color, colorTheme.item.buttonTextColor)
    }

    function init() {
        mouseMove(test, test.width - 1, test.height - 1)
    }

    // hidden: the button shown once the pointer rests; pointer: the button it rests on (its
    // first pixels, where the row puts the first visible button); hovered: the button that
    // must look hovered afterwards, rest: the one that must not.
    function test_appearingAndMovedButtons_data() {
        return [
            { tag: "appears beside the button under the pointer", hidden: "second", pointer: "first",
              rest: "second" },
            { tag: "moved away from the pointer by a neighbour that appears", hidden: "first",
              pointer: "second", rest: "second" },
            { tag: "appears under the pointer", hidden: "first", pointer: "second", hovered: "first",
              both: true }
        ]
    }
    function test_appearingAndMovedButtons(data) {
        var shown = data.hidden + "Shown"
        var pair = createTemporaryObject(pairComponent, test, data.hidden === "first" ? { firstShown: false }
                                                                                      : { secondShown: false })
        letTheWindowDraw()
        var under = findChild(pair, data.pointer)
        var p = under.mapToItem(test, 4, under.height / 2)
        mouseMove(test, p.x, p.y)
        verify(looksHovered(under))
        if (data.both)
            pair[data.pointer + "Shown"] = false
        pair[shown] = true
        letTheWindowDraw()
        if (data.rest !== undefined)
            verify(looksAtRest(findChild(pair, data.rest)), data.rest + " shows no hover")
        if (data.hovered !== undefined)
            verify(looksHovered(findChild(pair, data.hovered)), data.hovered + " shows its hover")
        // The pointer's next move puts everything right, as before.
        mouseMove(test, p.x + 1, p.y)
        var now = pair.childAt(p.x + 1 - pair.x, p.y - pair.y)
        verify(looksHovered(now))
    }

    // The first singer added: "Delete" appears beside "Add", which keeps the resting pointer.
    function test_deleteUserAppearsWithoutHover() {
        var store = LocalStorage.openDatabaseSync("favourites", "3.0", "Favourite Database", 1000000)
        store.transaction(function(tx) {
            tx.executeSql("DROP TABLE IF EXISTS usersongs;")
            tx.executeSql("DROP TABLE IF EXISTS users;")
        })
        karsettings.store = { "favourite/sectionVisible": true }
        var section = createTemporaryObject(favouriteComponent, test)
        letTheWindowDraw()
        var add = findChild(section, "addUserButton")
        var remove = findChild(section, "removeUserButton")
        verify(!remove.visible)
        var p = add.mapToItem(test, 4, add.height / 2)
        mouseMove(test, p.x, p.y)
        mouseClick(test, p.x, p.y)
        compare(section.userName, "Anna")
        letTheWindowDraw()
        verify(remove.visible)
        verify(looksAtRest(remove))
    }
}
