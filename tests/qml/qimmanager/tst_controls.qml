import QtQuick 2.4
import QtQuick.Controls 1.3
import QtTest 1.1
import Velmora 1.0
import "qrc:/qml/qimmanager"
import "qrc:/qml/qimmanager/helpers.js" as Helpers

// The window's building blocks: the image button and its hint, section headers, value fields,
// the volume slider, song-type badges, the styles, the themes, the scaling helpers and the
// image set they all draw from.
TestCase {
    id: test
    name: "Controls"
    width: 600
    height: 400
    when: windowShown
    visible: true

    // The window's shared objects, as Main provides them.
    Loader {
        id: colorTheme
        property string currentThemeName: "white"
        source: "qrc:/qml/qimmanager/WhiteTheme.qml"
    }
    HintPopup {
        id: hintPopup
    }
    CustomComboBoxStyle {
        id: customComboBoxStyle
    }

    Component {
        id: buttonComponent
        ButtonImage { }
    }
    Component {
        id: headerComponent
        SectionHeader { width: 300 }
    }
    Component {
        id: sectionComponent
        CollapsibleSection { width: 300; title: "Section"; defaultSectionHeight: 120 }
    }
    Component {
        id: dragAreaComponent
        Item {
            width: 300
            height: 24
            property alias area: area
            DraggableSongArea { id: area; anchors.fill: parent; dragSourceName: "dragSource" }
        }
    }
    Component {
        id: fieldComponent
        OptionField { width: 120 }
    }
    Component {
        id: sliderComponent
        VolumeSlider { width: 240 }
    }
    Component {
        id: typeComponent
        SongParametersRow { width: 200; height: 26 }
    }
    Component {
        id: imageComponent
        Image { }
    }
    Component {
        id: comboComponent
        ComboBox {
            width: 140
            height: 26
            model: ["All", "Children", "Patriotic"]
            style: customComboBoxStyle
        }
    }
    Component {
        id: scrollComponent
        ScrollView {
            width: 200
            height: 200
            style: CustomScrollBarStyle { }
            ListView {
                model: 100
                delegate: Item { width: 180; height: 20 }
            }
        }
    }

    SignalSpy {
        id: clickSpy
        signalName: "clicked"
    }
    SignalSpy {
        id: doubleClickSpy
        signalName: "doubleClicked"
    }
    SignalSpy {
        id: upSpy
        signalName: "valueUp"
    }
    SignalSpy {
        id: downSpy
        signalName: "valueDown"
    }

    function findByType(item, predicate) {
        if (predicate(item))
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = findByType(item.children[i], predicate)
            if (found)
                return found
        }
        return null
    }

    function colour(name) {
        return colorTheme.item[name]
    }

    function moveAway() {
        mouseMove(test, test.width - 1, test.height - 1)
    }

    function init() {
        colorTheme.source = "qrc:/qml/qimmanager/WhiteTheme.qml"
        colorTheme.currentThemeName = "white"
        hintPopup.close()
        moveAway()
        tryCompare(hintPopup, "opacity", 0)
        clickSpy.clear()
        doubleClickSpy.clear()
        upSpy.clear()
        downSpy.clear()
    }

    // --- themes and scaling

    function test_themeColours_data() {
        return [
            { tag: "bgColor", white: "#EFEFF0", black: "#2D2D30" },
            { tag: "listViewBgColor", white: "#F7F7F7", black: "#1E1E1E" },
            { tag: "borderColor", white: "#E0E0E0", black: "#252526" },
            { tag: "buttonTextColor", white: "#434F55", black: "lightsteelblue" },
            { tag: "textColor", white: "#4D4D4D", black: "#7F7F7F" },
            { tag: "redTextColor", white: "#EA2026", black: "#E85A5F" },
            { tag: "inactiveColor", white: "#B0B0B0", black: "#545454" },
            { tag: "selectionColor", white: "#DEDEDE", black: "#264F78" },
            { tag: "inputControlBorderColor", white: "#DBDBDB", black: "#434346" },
            // Spelled with a Cyrillic capital Es, as every reader spells it.
            { tag: "inputControlBgHighlig\u0442\u0421olor".replace("\u0442", "t"), white: "#FAFAFA", black: "#282828" }
        ]
    }
    function test_themeColours(data) {
        var themes = [{ file: "WhiteTheme.qml", expected: data.white },
                      { file: "BlackTheme.qml", expected: data.black }]
        for (var i = 0; i < themes.length; ++i) {
            colorTheme.source = "qrc:/qml/qimmanager/" + themes[i].file
            verify(colorTheme.item !== null, themes[i].file)
            verify(colorTheme.item[data.tag] !== undefined, themes[i].file + " lacks " + data.tag)
            verify(Qt.colorEqual(colorTheme.item[data.tag], themes[i].expected),
                   themes[i].file + " " + data.tag + " is " + colorTheme.item[data.tag])
        }
    }

    // A name in one theme only would leave items of the other theme without a colour.
    function test_themesDefineTheSameNames() {
        function colourNames(file) {
            colorTheme.source = "qrc:/qml/qimmanager/" + file
            var names = []
            for (var key in colorTheme.item) {
                if (typeof colorTheme.item[key] !== "function" && key !== "objectName")
                    names.push(key)
            }
            return names.sort()
        }
        var white = colourNames("WhiteTheme.qml")
        var black = colourNames("BlackTheme.qml")
        compare(white.length, 10)
        compare(black.join(","), white.join(","))
        verify(white.indexOf("inputControlBgHighligtColor") < 0, "the Latin spelling must not stand in")
    }

    function test_scalePixels_data() {
        return [
            { tag: "unscaled", factor: 1.0, pixels: 10, expected: 10 },
            { tag: "half rounds up", factor: 1.5, pixels: 11, expected: 17 },
            { tag: "rounds down", factor: 1.25, pixels: 5, expected: 6 },
            { tag: "zero", factor: 2.0, pixels: 0, expected: 0 },
            { tag: "small screen", factor: 0.75, pixels: 126, expected: 95 }
        ]
    }
    function test_scalePixels(data) {
        compare(Helpers.scalePixels(data.factor, data.pixels), data.expected)
    }

    function test_scaleFont_data() {
        return [
            { tag: "72 dpi is one pixel a point", dpi: 72, points: 10, expected: 10 },
            { tag: "96 dpi rounds down", dpi: 96, points: 10, expected: 13 },
            { tag: "96 dpi exact", dpi: 96, points: 9, expected: 12 },
            { tag: "120 dpi rounds up", dpi: 120, points: 10, expected: 17 }
        ]
    }
    function test_scaleFont(data) {
        compare(Helpers.scaleFont(data.dpi, data.points), data.expected)
    }

    // --- the image set: every named image is there, at its size, loadable

    function test_images_data() {
        var rows = []
        function set(base, width, height) {
            var states = ["_normal.png", "_hover.png", "_pressed.png"]
            for (var i = 0; i < states.length; ++i)
                rows.push({ tag: base + states[i], width: width, height: height })
        }
        var transport = [["stop", 37, 36], ["play", 46, 46], ["pause", 48, 46], ["next", 39, 38], ["rewind", 39, 38]]
        for (var t = 0; t < transport.length; ++t) {
            set("images/" + transport[t][0], transport[t][1], transport[t][2])
            set("images/" + transport[t][0] + "_dark", transport[t][1], transport[t][2])
        }
        set("images/minus", 12, 4); set("images/plus", 12, 12)
        set("images/left", 10, 10); set("images/right", 10, 10)
        set("images/collapse", 12, 12); set("images/expand", 12, 12)
        set("images/collapse_rpanel", 10, 8); set("images/expand_rpanel", 10, 8)
        set("images/itemadd", 11, 14); set("images/itemplay", 14, 14); set("images/itemedit", 14, 14)
        set("images/itemup", 9, 9); set("images/itemdown", 9, 9); set("images/itemremove", 9, 10)
        set("images/favadd", 20, 20); set("images/favremove", 20, 20); set("images/favopen", 16, 15)
        set("images/favback", 21, 10); set("images/useradd", 12, 12)
        set("images/comment_plus", 10, 10); set("images/comment_cancel", 10, 10)
        set("images/mcplaybutton", 11, 14); set("images/mcpausebutton", 11, 14); set("images/mcstopbutton", 11, 14)
        set("images/mcastaddfile", 14, 14); set("images/mcastaddfolder", 15, 14)
        set("images/window_settings", 30, 30)
        var singles = [["logo.png", 96, 53], ["backvocalnormal.png", 16, 16], ["icon_midi.png", 32, 18],
                       ["icon_mp3.png", 32, 18], ["icon_wav.png", 32, 18], ["combobox_arrow.png", 13, 13],
                       ["volumemin.png", 8, 12], ["volumemax.png", 17, 16]]
        for (var s = 0; s < singles.length; ++s)
            rows.push({ tag: "images/" + singles[s][0], width: singles[s][1], height: singles[s][2] })
        return rows
    }
    function test_images(data) {
        var image = createTemporaryObject(imageComponent, test, { source: "qrc:/qml/qimmanager/" + data.tag })
        compare(image.status, Image.Ready)
        compare(image.implicitWidth, data.width)
        compare(image.implicitHeight, data.height)
    }

    // --- ButtonImage

    function test_buttonPaths_data() {
        return [
            { tag: "from a base", props: { source: "images/play" },
              normal: "images/play_normal.png", enter: "images/play_hover.png", pressed: "images/play_pressed.png" },
            { tag: "given directly", props: { normalSource: "images/comment_plus_normal.png",
                                             enterSource: "images/comment_plus_hover.png",
                                             pressedSource: "images/comment_plus_pressed.png" },
              normal: "images/comment_plus_normal.png", enter: "images/comment_plus_hover.png",
              pressed: "images/comment_plus_pressed.png" },
            { tag: "text only", props: { text: "Clear list" }, normal: "", enter: "", pressed: "" }
        ]
    }
    function test_buttonPaths(data) {
        var button = createTemporaryObject(buttonComponent, test, data.props)
        compare(button.normalSource, data.normal)
        compare(button.enterSource, data.enter)
        compare(button.pressedSource, data.pressed)
        var image = findChild(button, "normalImage")
        compare(image.status, data.normal === "" ? Image.Null : Image.Ready)
    }

    // Sections switch a button's base while it lives (collapse/expand, play/pause).
    function test_buttonFollowsNewBase() {
        var button = createTemporaryObject(buttonComponent, test, { source: "images/play" })
        button.source = "images/pause_dark"
        compare(button.normalSource, "images/pause_dark_normal.png")
        compare(button.enterSource, "images/pause_dark_hover.png")
        compare(button.pressedSource, "images/pause_dark_pressed.png")
        compare(findChild(button, "normalImage").implicitWidth, 48)
    }

    function test_buttonSize() {
        var bare = createTemporaryObject(buttonComponent, test, { source: "images/itemadd", width: 25 })
        var image = findChild(bare, "normalImage")
        compare(bare.implicitWidth, 11)
        compare(bare.implicitHeight, 14)
        compare(findChild(bare, "caption").visible, false)
        compare(image.x, 7, "the image is centred in a wider button")

        var captioned = createTemporaryObject(buttonComponent, test,
                                              { source: "images/collapse", text: "Reservation" })
        var caption = findChild(captioned, "caption")
        verify(caption.visible)
        compare(caption.x, 12 + captioned.spacing)
        compare(captioned.implicitWidth, 12 + captioned.spacing + caption.implicitWidth)
        compare(captioned.implicitHeight, 12 + caption.implicitHeight)
    }

    function test_buttonHoverAndPress() {
        var button = createTemporaryObject(buttonComponent, test, { x: 20, y: 20, source: "images/itemadd",
                                                                    text: "Clear list" })
        var image = findChild(button, "normalImage")
        var hover = findChild(button, "hoverImage")
        var caption = findChild(button, "caption")
        verify(Qt.colorEqual(caption.color, colour("buttonTextColor")))
        verify(!hover.visible)

        mouseMove(button, 5, button.height / 2)
        verify(button.hovered)
        verify(hover.visible)
        compare(hover.status, Image.Ready)
        verify(Qt.colorEqual(caption.color, colour("redTextColor")))

        mousePress(button, 5, button.height / 2)
        compare(String(image.source), "qrc:/qml/qimmanager/images/itemadd_pressed.png")
        verify(!hover.visible, "the pressed image is not hidden under the hover image")
        mouseRelease(button, 5, button.height / 2)
        compare(String(image.source), "qrc:/qml/qimmanager/images/itemadd_normal.png")
        verify(Qt.colorEqual(caption.color, colour("redTextColor")), "red until the pointer leaves")

        moveAway()
        verify(!button.hovered)
        verify(!hover.visible)
        verify(Qt.colorEqual(caption.color, colour("buttonTextColor")))
    }

    function test_buttonCaptionFollowsTheme() {
        var button = createTemporaryObject(buttonComponent, test, { text: "Clear list" })
        colorTheme.source = "qrc:/qml/qimmanager/BlackTheme.qml"
        verify(Qt.colorEqual(findChild(button, "caption").color, "lightsteelblue"))
    }

    // clicks: how many clicks a click and then a double-click make. Only a stepping button takes
    // the quick second click as one more; any other acts once for a double-click.
    function test_buttonClicks_data() {
        return [
            { tag: "image", onCaption: false, stepping: false, clicks: 2 },
            { tag: "caption", onCaption: true, stepping: false, clicks: 2 },
            { tag: "stepping, image", onCaption: false, stepping: true, clicks: 3 },
            { tag: "stepping, caption", onCaption: true, stepping: true, clicks: 3 }
        ]
    }
    function test_buttonClicks(data) {
        var button = createTemporaryObject(buttonComponent, test, { x: 20, y: 20, source: "images/plus",
                                                                    text: "Add", stepping: data.stepping })
        clickSpy.target = button
        doubleClickSpy.target = button
        var caption = findChild(button, "caption")
        var x = data.onCaption ? caption.x + caption.width / 2 : 6
        var y = button.height / 2
        mouseClick(button, x, y)
        compare(clickSpy.count, 1)
        mouseDoubleClickSequence(button, x, y)
        compare(doubleClickSpy.count, data.onCaption ? 1 : 0)
        compare(clickSpy.count, data.clicks)
    }

    // --- the delayed hint

    function test_hintDelay_data() {
        return [
            { tag: "rests", hint: "Add to reserved", leaveAfter: -1, shown: true },
            { tag: "leaves early", hint: "Add to reserved", leaveAfter: 250, shown: false },
            { tag: "no hint", hint: "", leaveAfter: -1, shown: false }
        ]
    }
    function test_hintDelay(data) {
        var button = createTemporaryObject(buttonComponent, test, { x: 40, y: 30, source: "images/itemadd",
                                                                    hintText: data.hint })
        mouseMove(button, 3, 4)
        var movedAt = Date.now()
        if (data.leaveAfter >= 0) {
            wait(data.leaveAfter)
            moveAway()
        }
        wait(350)
        // On a busy machine the waits stretch; "not yet" is only checkable while less than the
        // delay has passed.
        if (Date.now() - movedAt < 450)
            compare(hintPopup.opacity, 0, "no hint before the pointer rested")
        if (data.shown) {
            tryCompare(hintPopup, "opacity", 1)
            var label = findChild(hintPopup, "hintText")
            compare(label.text, data.hint)
            var frame = findChild(hintPopup, "hintFrame")
            var pointer = button.mapToItem(null, 3, 4)
            compare(frame.x, pointer.x + 10)
            compare(frame.y, pointer.y)
            compare(frame.width, label.implicitWidth + 4)
        } else {
            wait(600)
            compare(hintPopup.opacity, 0)
            compare(hintPopup.visible, false)
        }
    }

    function test_hintTakesLastPointerPosition() {
        var button = createTemporaryObject(buttonComponent, test, { x: 40, y: 30, width: 60, height: 20,
                                                                    source: "images/itemadd", hintText: "Play" })
        mouseMove(button, 2, 2)
        mouseMove(button, 50, 12)
        tryCompare(hintPopup, "opacity", 1)
        var pointer = button.mapToItem(null, 50, 12)
        compare(findChild(hintPopup, "hintFrame").x, pointer.x + 10)
        compare(findChild(hintPopup, "hintFrame").y, pointer.y)
    }

    // A shown hint says what its button says now ("Pause" becomes "Play" once paused); a hint
    // taken away closes.
    function test_hintFollowsItsButton() {
        var button = createTemporaryObject(buttonComponent, test, { x: 40, y: 30, source: "images/itemadd",
                                                                    hintText: "Pause" })
        mouseMove(button, 3, 4)
        tryCompare(hintPopup, "opacity", 1)
        var label = findChild(hintPopup, "hintText")
        compare(label.text, "Pause")
        button.hintText = "Play"
        compare(label.text, "Play")
        compare(findChild(hintPopup, "hintFrame").width, label.implicitWidth + 4)
        button.hintText = ""
        tryCompare(hintPopup, "opacity", 0)
    }

    // At the window's right and bottom edges the hint moves in instead of being cut.
    function test_hintStaysInsideTheWindow_data() {
        return [
            { tag: "right edge", x: test.width - 20, y: 100 },
            { tag: "bottom edge", x: 100, y: test.height - 18 },
            { tag: "corner", x: test.width - 20, y: test.height - 18 }
        ]
    }
    function test_hintStaysInsideTheWindow(data) {
        var button = createTemporaryObject(buttonComponent, test, { x: data.x, y: data.y, width: 20, height: 18,
                                                                    source: "images/itemadd",
                                                                    hintText: "Settings of the machine" })
        mouseMove(button, 15, 14)
        tryCompare(hintPopup, "opacity", 1)
        var frame = findChild(hintPopup, "hintFrame")
        var topLeft = frame.mapToItem(test, 0, 0)
        verify(topLeft.x >= 0 && topLeft.x + frame.width <= test.width, "x " + topLeft.x)
        verify(topLeft.y >= 0 && topLeft.y + frame.height <= test.height, "y " + topLeft.y)
        compare(findChild(hintPopup, "hintText").text, "Settings of the machine")
    }

    // A row that collapses or a section that closes under the pointer takes its hint with it.
    function test_hintGoesWithItsButton_data() {
        return [
            { tag: "hidden", destroy: false },
            { tag: "destroyed", destroy: true }
        ]
    }
    function test_hintGoesWithItsButton(data) {
        var button = createTemporaryObject(buttonComponent, test, { x: 40, y: 30, source: "images/itemadd",
                                                                    hintText: "Add to reserved" })
        mouseMove(button, 3, 4)
        tryCompare(hintPopup, "opacity", 1)
        if (data.destroy)
            button.destroy()
        else
            button.visible = false
        tryCompare(hintPopup, "opacity", 0)
    }

    // --- SectionHeader

    function test_sectionHeaderFlips() {
        var header = createTemporaryObject(headerComponent, test, { title: "Reservation" })
        var caption = header.caption
        compare(caption.text, "Reservation")
        compare(caption.x, 10)
        verify(caption.font.bold)
        compare(caption.font.pointSize, 10)
        compare(header.height, 30)
        compare(caption.source, "images/expand")

        mouseClick(caption, 4, caption.height / 2)
        compare(header.sectionVisible, true)
        compare(caption.source, "images/collapse")
        compare(String(findChild(caption, "normalImage").source), "qrc:/qml/qimmanager/images/collapse_normal.png")
        compare(header.height, 30)

        mouseClick(caption, caption.width - 2, caption.height / 2)
        compare(header.sectionVisible, false)
        compare(caption.source, "images/expand")
    }

    // --- CollapsibleSection

    // Every section reads its stored switch the same way: a boolean or its text, anything else
    // (nothing stored, a damaged value) the section's default.
    function test_sectionRestoresAndStoresItsSwitch_data() {
        return [
            { tag: "nothing stored, open by default", stored: undefined, byDefault: true, open: true },
            { tag: "nothing stored, closed by default", stored: undefined, byDefault: false, open: false },
            { tag: "true", stored: true, byDefault: false, open: true },
            { tag: "false as text", stored: "false", byDefault: true, open: false },
            { tag: "true as text", stored: "true", byDefault: false, open: true },
            { tag: "damaged", stored: "1", byDefault: false, open: false }
        ]
    }
    function test_sectionRestoresAndStoresItsSwitch(data) {
        var key = "controls/section " + data.tag
        if (data.stored !== undefined)
            karsettings.setValue(key, data.stored)
        var section = sectionComponent.createObject(test, { settingsKey: key,
                                                            openByDefault: data.byDefault })
        compare(section.sectionVisible, data.open)
        compare(section.height, data.open ? 150 : 30)
        mouseClick(section.header.caption, 4, section.header.caption.height / 2)
        compare(section.height, data.open ? 30 : 150)
        section.destroy()
        wait(0)
        compare(Helpers.storedBool(karsettings.value(key), data.open), !data.open)
    }

    // A section in a shared panel leaves its height to the panel when it opens or closes.
    function test_sectionLeavesItsHeightToItsPanel() {
        var section = createTemporaryObject(sectionComponent, test,
                                            { settingsKey: "controls/panel section",
                                              fitsHeightOnToggle: false })
        verify(section.sectionVisible)
        section.height = 77
        section.sectionVisible = false
        compare(section.height, 77)
    }

    // --- DraggableSongArea

    // What a drop target reads off a dragged row; the row's own item is never the drag target,
    // so the row stays in its list while its song travels.
    function test_draggableAreaCarriesTheRowsSong_data() {
        return [
            { tag: "a song", index: -1, keys: ["opts"], mime: { opts: { num: 5 } } },
            { tag: "a reservation row", index: 3, keys: ["opts", "sourceIndex"],
              mime: { opts: { num: 5 }, sourceIndex: 3 } }
        ]
    }
    function test_draggableAreaCarriesTheRowsSong(data) {
        var row = createTemporaryObject(dragAreaComponent, test)
        row.area.opts = { num: 5 }
        row.area.sourceIndex = data.index
        var source = findChild(row, "dragSource")
        compare(row.area.drag.target, source)
        verify(row.area.preventStealing)
        compare([source.width, source.height], [300, 24])
        compare(source.Drag.keys, data.keys)
        compare(source.Drag.mimeData, data.mime)
    }

    // --- The song line's badge

    // The line shows its type's badge, pixel for pixel as the image itself shows, and nothing
    // for a type without one.
    function test_songType_data() {
        return [
            { tag: "live", type: 1, image: "qrc:/qml/qimmanager/images/icon_mp3.png" },
            { tag: "midi", type: 2, image: "qrc:/qml/qimmanager/images/icon_midi.png" },
            { tag: "lossless live", type: 5, image: "qrc:/qml/qimmanager/images/icon_wav.png" },
            { tag: "midi and live", type: 3, image: "" },
            { tag: "lossless alone", type: 4, image: "" },
            { tag: "none", type: 0, image: "" },
            { tag: "default", image: "qrc:/qml/qimmanager/images/icon_mp3.png" }
        ]
    }
    function test_songType(data) {
        var props = data.type === undefined ? {} : { songType: data.type }
        var line = createTemporaryObject(typeComponent, test, props)
        var badge = line.partRect(SongLine.Badge)
        compare(badge.x, 108)
        if (data.image === "") {
            compare(badge.height, 0)
            var blank = grabImage(line)
            for (var bx = 108; bx < 140; ++bx)
                for (var by = 0; by < line.height; ++by)
                    compare(String(blank.pixel(bx, by)), String(blank.pixel(0, 0)), "at " + bx + "," + by)
            return
        }
        var image = createTemporaryObject(imageComponent, test, { source: data.image, y: 100 })
        tryCompare(image, "status", Image.Ready)
        compare(Qt.size(badge.width, badge.height), Qt.size(image.width, image.height))
        waitForRendering(image)
        var shown = grabImage(line), expected = grabImage(image)
        for (var x = 0; x < image.width; ++x)
            for (var y = 0; y < image.height; ++y)
                compare(String(shown.pixel(badge.x + x, badge.y + y)), String(expected.pixel(x, y)),
                        "at " + x + "," + y)
    }

    // --- OptionField

    function test_optionFieldButtons() {
        var field = createTemporaryObject(fieldComponent, test, { x: 10, y: 10, value: "Tempo" })
        upSpy.target = field
        downSpy.target = field
        mouseClick(field, Helpers.scalePixels(scalingFactor, 4) + 3, field.height / 2)
        compare(downSpy.count, 1)
        compare(upSpy.count, 0)
        mouseClick(field, field.width - Helpers.scalePixels(scalingFactor, 4) - 3, field.height / 2)
        compare(upSpy.count, 1)
        compare(downSpy.count, 1)
        mouseClick(field, field.width / 2, field.height / 2)
        compare(upSpy.count + downSpy.count, 2, "the text is no button")
        verify(findByType(field, function(item) { return item.text === "Tempo" }) !== null)
    }

    function test_optionFieldSourcesAndHeight() {
        var field = createTemporaryObject(fieldComponent, test, { minusSource: "images/left", plusSource: "images/right",
                                                                  fontPointSize: 12 })
        var s = Math.round(12 * logicalDpi / 72.0)
        compare(field.implicitHeight, Math.round(s + s * 0.8))
        var buttons = []
        findByType(field, function(item) {
            if (item.normalSource !== undefined)
                buttons.push(item.normalSource)
            return false
        })
        compare(buttons.sort().join(","), "images/left_normal.png,images/right_normal.png")
    }

    // The longest option texts, in the narrowest field a section uses, stay whole and clear
    // of the buttons.
    function test_optionFieldLongValueStaysBetweenButtons_data() {
        return [
            { tag: "default lines", value: "\u041f\u043e \u0443\u043c\u043e\u043b\u0447\u0430\u043d\u0438\u044e" },
            { tag: "mute", value: "\u0412\u044b\u043a\u043b\u044e\u0447\u0435\u043d\u043e" },
            { tag: "short", value: "0" }
        ]
    }
    function test_optionFieldLongValueStaysBetweenButtons(data) {
        var field = createTemporaryObject(fieldComponent, test, { width: Helpers.scalePixels(scalingFactor, 110),
                                                                  value: data.value })
        var text = findByType(field, function(item) { return item.text === data.value })
        var buttons = []
        findByType(field, function(item) {
            if (item.normalSource !== undefined)
                buttons.push(item)
            return false
        })
        compare(buttons.length, 2)
        var left = Math.min(buttons[0].x + buttons[0].width, buttons[1].x + buttons[1].width)
        var right = Math.max(buttons[0].x, buttons[1].x)
        var paintedLeft = text.x + (text.width - text.paintedWidth) / 2
        verify(paintedLeft >= left, "text starts at " + paintedLeft + ", the minus button ends at " + left)
        verify(paintedLeft + text.paintedWidth <= right,
               "text ends at " + (paintedLeft + text.paintedWidth) + ", the plus button starts at " + right)
        verify(!text.truncated)
    }

    function test_optionFieldHighlight() {
        var field = createTemporaryObject(fieldComponent, test, { x: 10, y: 10, value: "Key" })
        verify(Qt.colorEqual(field.color, colour("listViewBgColor")))
        mouseMove(field, field.width / 2, field.height / 2)
        verify(Qt.colorEqual(field.color, colour("inputControlBgHighlig\u0442\u0421olor".replace("\u0442", "t"))))
        verify(Qt.colorEqual(field.border.color, Qt.lighter(colour("inputControlBorderColor"), 1.05)))
        mouseMove(field, field.width - Helpers.scalePixels(scalingFactor, 4) - 3, field.height / 2)
        verify(Qt.colorEqual(field.color, colour("inputControlBgHighlig\u0442\u0421olor".replace("\u0442", "t"))),
               "the field stays lit over its own buttons")
        moveAway()
        verify(Qt.colorEqual(field.color, colour("listViewBgColor")))
        verify(Qt.colorEqual(field.border.color, colour("inputControlBorderColor")))
    }

    // --- VolumeSlider

    function sliderHandle(volume) {
        var slider = findByType(volume, function(item) { return item.updateValueWhileDragging !== undefined })
        return { slider: slider }
    }

    function test_volumeChangesOnRelease() {
        var volume = createTemporaryObject(sliderComponent, test, { x: 20, y: 20, value: 80 })
        var slider = sliderHandle(volume).slider
        compare(slider.value, 80)
        var grooveLeft = slider.x
        var handleX = grooveLeft + 5 + (slider.width - 10) * 0.8
        var y = volume.height / 2
        mousePress(volume, handleX, y)
        mouseMove(volume, handleX - 40, y)
        mouseMove(volume, handleX - 80, y)
        compare(volume.value, 80, "no change while dragging")
        mouseRelease(volume, handleX - 80, y)
        verify(volume.value < 80 && volume.value > 0, "value after release: " + volume.value)
        compare(slider.value, volume.value)
    }

    function test_volumeStaysInRange_data() {
        return [
            { tag: "in range", given: 35, expected: 35 },
            { tag: "above", given: 150, expected: 100 },
            { tag: "below", given: -5, expected: 0 }
        ]
    }
    function test_volumeStaysInRange(data) {
        var volume = createTemporaryObject(sliderComponent, test, { value: data.given })
        compare(volume.value, data.expected)
        var later = createTemporaryObject(sliderComponent, test)
        compare(later.value, 100)
        later.value = data.given
        compare(later.value, data.expected)
        compare(sliderHandle(later).slider.value, data.expected)
    }

    // --- styles

    function test_comboBoxLooks() {
        var box = createTemporaryObject(comboComponent, test, { x: 10, y: 10 })
        compare(box.currentText, "All")
        var picture = grabImage(box)
        verify(Qt.colorEqual(picture.pixel(box.width / 2, 1), colour("listViewBgColor")))
        verify(Qt.colorEqual(picture.pixel(0, box.height / 2), colour("inputControlBorderColor")))
        verify(Qt.colorEqual(picture.pixel(box.width - 1, box.height / 2), colour("inputControlBorderColor")))
        // The drop-down list is a menu of its own: it must take the theme's colours too.
        var menuStyle = box.__popup.style.createObject(test)
        var frame = menuStyle.frame.createObject(test)
        verify(Qt.colorEqual(frame.color, colour("listViewBgColor")))
        verify(Qt.colorEqual(frame.border.color, colour("inputControlBorderColor")))
        verify(Qt.colorEqual(menuStyle.__selectedLabelColor, colour("redTextColor")))
        verify(Qt.colorEqual(menuStyle.__selectedBackgroundColor, colour("selectionColor")))
        frame.destroy()
        menuStyle.destroy()
    }

    // The bars are transient: a turn of the wheel brings the bar up, and a click low on it
    // jumps there rather than paging.
    function test_scrollBarJumpsToClick() {
        var view = createTemporaryObject(scrollComponent, test, { x: 10, y: 10 })
        var flick = view.flickableItem
        compare(flick.contentY, 0)
        waitForRendering(view)
        mouseWheel(view, view.width / 2, view.height / 2, 0, -120)
        tryVerify(function() { return flick.contentY > 0 })
        var pageBelow = flick.contentY + flick.height
        mouseMove(view, view.width - 5, view.height * 0.75)
        mouseClick(view, view.width - 5, view.height * 0.75)
        tryVerify(function() { return flick.contentY > pageBelow && flick.contentY > (flick.contentHeight - flick.height) * 0.6 },
                  1000, "scrolled to " + flick.contentY)
    }
}
