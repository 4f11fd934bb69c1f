import QtQuick 2.4
import QtTest 1.1

// The main window's root: it loads from the program's resources, takes the controller's and the
// settings' values into the settings dialog, and hands the dialog's changes on.
TestCase {
    id: test
    name: "Main"
    width: 1300
    height: 700
    when: windowShown
    visible: true

    Loader {
        id: loader
        width: test.width
        height: test.height
        active: false
        source: "qrc:/qml/qimmanager/Main.qml"
    }

    function findChild(item, objectText) {
        for (var i = 0; i < item.children.length; ++i) {
            var child = item.children[i]
            if (child.text !== undefined && String(child.text).indexOf(objectText) === 0)
                return child
            var found = findChild(child, objectText)
            if (found)
                return found
        }
        return null
    }

    function init() {
        karsettings.setValue("main/theme", "black")
        karsettings.setValue("main/language", 31)
        loader.active = true
        tryCompare(loader, "status", Loader.Ready)
    }

    function cleanup() {
        loader.active = false
    }

    function test_settingsTakeStoredValues() {
        compare(settings.theme, "black")
        compare(settings.language, 31)
        compare(settings.melodyVolume, karctrl.volume)
        compare(settings.capitalizeArtistNames, karctrl.capitalizeArtists)
    }

    function test_dialogChangesReachControllerAndSettings() {
        settings.melodyVolume = 3
        compare(karctrl.volume, 3)
        settings.languageChanged(96)
        compare(karsettings.value("main/language"), 96)
        settings.themeChanged("white")
        compare(karsettings.value("main/theme"), "white")
        settings.capitalizeArtistNamesChanged(false)
        compare(karctrl.capitalizeArtists, false)
        settings.capitalizeArtistNamesChanged(true)
        compare(settings.capitalizeArtistNames, true)
    }

    function test_songCounterNeedsWidth_data() {
        return [
            { tag: "1210", width: 1210, shown: false },
            { tag: "1211", width: 1211, shown: true }
        ]
    }
    function test_songCounterNeedsWidth(data) {
        loader.width = data.width
        var counter = findChild(loader.item, "Song counter:")
        verify(counter !== null)
        compare(counter.visible, data.shown)
        loader.width = test.width
    }
}
