import QtQuick 2.4
import QtTest 1.1
import Velmora 1.0
import "qrc:/qml/qimmanager"

// The painted song line where the window is narrowest and where its texts run right to left:
// a saved comment stays in sight at the first-start size without pushing the title and artist
// below their floors, and each text stands where a text item of its direction would put it.
TestCase {
    id: test
    name: "SongLine"
    width: 1300
    height: 600
    when: windowShown
    visible: true

    // The widths the search rows and the reservation rows get in a window of the first-start
    // size, read from the window itself.
    property real searchRowWidth: 0
    property real reservRowWidth: 0

    Loader {
        id: window
        width: 1000
        height: 560
        active: false
        source: "qrc:/qml/qimmanager/Main.qml"
    }

    Loader {
        id: colorTheme
        property string currentThemeName: "white"
        source: "qrc:/qml/qimmanager/WhiteTheme.qml"
    }

    Component {
        id: songLineMaker
        SongParametersRow { width: 1200; height: 26 }
    }

    // A text item standing alone, as the line's texts were before the line painted them.
    Component {
        id: textAtMaker
        Rectangle {
            property alias label: label
            color: "white"
            Text { id: label; textFormat: Text.PlainText }
        }
    }

    readonly property string longComment:
        "The singer asks for the key two steps lower and the second verse twice, then a pause"
    readonly property string shortComment: "key -2"
    readonly property string longTitle: "A TITLE THAT RUNS ON FAR LONGER THAN ITS COLUMN EVER HOLDS"
    readonly property string longArtist: "AN ARTIST WITH A NAME LONGER THAN ITS COLUMN TOO"

    function initTestCase() {
        window.active = true
        tryCompare(window, "status", Loader.Ready)
        waitForRendering(window.item)
        var search = findChild(window.item, "songList")
        var reservations = findChild(window.item, "reservList")
        verify(search !== null && reservations !== null)
        searchRowWidth = search.width
        reservRowWidth = reservations.width
        window.active = false
        verify(searchRowWidth > 0 && reservRowWidth > 0)
    }

    function textWidth(text, pointSize) {
        var probe = createTemporaryObject(textAtMaker, test)
        probe.label.font.pointSize = pointSize
        probe.label.text = text
        return probe.label.implicitWidth
    }

    // A line with a comment keeps min(the comment's width, 120 px) for it, taken from the title
    // and the artist down to their floors; where the line has room the columns keep their own
    // widths; no part stands on another.
    function test_commentKeepsItsRoom_data() {
        return [
            { tag: "search row, long comment", row: "search", comment: longComment, elided: true },
            { tag: "search row, short comment", row: "search", comment: shortComment, elided: false },
            { tag: "reservation row, long comment", row: "reserv", comment: longComment, elided: true },
            { tag: "reservation row, short comment", row: "reserv", comment: shortComment, elided: false },
            { tag: "wide row keeps its columns", width: 1250, comment: longComment, elided: true,
              title: 380, artist: 240 },
            { tag: "floors leave less", width: 500, comment: longComment, elided: true, title: 160,
              artist: 100, least: 0 }
        ]
    }
    function test_commentKeepsItsRoom(data) {
        var reservation = data.row === "reserv"
        var width = data.width || (reservation ? reservRowWidth : searchRowWidth)
        var line = createTemporaryObject(songLineMaker, test, {
            width: width, songNumber: 12345, songTitle: longTitle, songArtist: longArtist,
            showDuration: reservation, songDuration: 200, commentTextValue: data.comment })
        var title = line.partRect(SongLine.Title)
        var artist = line.partRect(SongLine.Artist)
        var comment = line.partRect(SongLine.Comment)
        var shown = line.partText(SongLine.Comment)

        verify(title.width >= 160, "title " + title.width)
        verify(artist.width >= 100, "artist " + artist.width)
        if (data.title !== undefined) {
            compare(title.width, data.title)
            compare(artist.width, data.artist)
        }
        var least = data.least !== undefined ? data.least
                                             : Math.min(120, Math.ceil(textWidth(data.comment, 9)))
        verify(comment.width >= least, "comment " + comment.width + " at " + width)
        if (data.elided) {
            compare(shown.charAt(shown.length - 1), "\u2026")
            compare(data.comment.indexOf(shown.slice(0, -1)), 0)
        } else {
            compare(shown, data.comment)
        }

        var order = [SongLine.Number, SongLine.BackVocalMark, SongLine.Badge, SongLine.Title,
                     SongLine.Artist, SongLine.Duration, SongLine.Comment]
        var end = 0
        for (var i = 0; i < order.length; ++i) {
            var part = line.partRect(order[i])
            if (part.width <= 0)
                continue
            verify(part.x >= end, "part " + order[i] + " at " + part.x + " after " + end)
            end = part.x + part.width
        }
        verify(end <= width, "the line ends at " + end + " of " + width)
    }

    // A line without a comment shares its room as before: the columns fill what the number,
    // marks and duration leave, up to their own widths.
    function test_lineWithoutCommentKeepsItsColumns_data() {
        return [
            { tag: "search row", row: "search" },
            { tag: "reservation row", row: "reserv" }
        ]
    }
    function test_lineWithoutCommentKeepsItsColumns(data) {
        var reservation = data.row === "reserv"
        var width = reservation ? reservRowWidth : searchRowWidth
        var props = { width: width, songTitle: longTitle, songArtist: longArtist,
                      showDuration: reservation, songDuration: 200 }
        var bare = createTemporaryObject(songLineMaker, test, props)
        props.commentTextValue = longComment
        var commented = createTemporaryObject(songLineMaker, test, props)
        var room = width - 150 - 10 - 10
        if (reservation)
            room -= bare.partRect(SongLine.Duration).width + 10
        var scale = Math.min(1, room / 620)
        compare(bare.partRect(SongLine.Title).width, Math.max(160, Math.floor(380 * scale)))
        compare(bare.partRect(SongLine.Artist).width, Math.max(100, Math.floor(240 * scale)))
        verify(commented.partRect(SongLine.Title).width < bare.partRect(SongLine.Title).width,
               "at this width the comment's room comes from the columns")
    }

    // Each text stands where a text item of the column's width, font and colour shows it, pixel
    // for pixel: right-to-left texts from the column's right edge, elided as a text item elides
    // them, and left-to-right texts where they always stood.
    function test_textsStandAsTextItemsOfTheirDirection_data() {
        var hebrew = "\u05E9\u05D9\u05E8 \u05D4\u05E9\u05D9\u05E8\u05D9\u05DD"
        var arabic = "\u0641\u064A\u0631\u0648\u0632"
        var longHebrew = hebrew + " \u05D0\u05E9\u05E8 \u05DC\u05E9\u05DC\u05DE\u05D4 "
                + hebrew + " " + hebrew + " " + hebrew
        var longArabic = arabic + " \u0648\u0627\u0644\u0623\u062E\u0648\u0627\u0646 \u0631\u062D\u0628\u0627\u0646\u064A "
        longArabic = longArabic + longArabic + longArabic
        return [
            { tag: "Hebrew title", part: SongLine.Title, property: "songTitle", text: hebrew,
              size: 10, bold: true, rtl: true },
            { tag: "Hebrew title, elided", part: SongLine.Title, property: "songTitle",
              text: longHebrew + " " + longHebrew, size: 10, bold: true, rtl: true },
            { tag: "Hebrew title with Latin and digits", part: SongLine.Title,
              property: "songTitle", text: hebrew + " (Live 2019)", size: 10, bold: true, rtl: true },
            // Joined letters overlap: where they do, the line's picture is blended onto the row
            // once more than a text item's glyphs are, which can round one level apart.
            { tag: "Arabic artist", part: SongLine.Artist, property: "songArtist", text: arabic,
              size: 10, bold: false, rtl: true, levels: 1 },
            { tag: "Arabic artist, elided", part: SongLine.Artist, property: "songArtist",
              text: longArabic, size: 10, bold: false, rtl: true, levels: 1 },
            // The whole text runs right to left; what is left of it after eliding does not.
            { tag: "Hebrew title after digits, elided", part: SongLine.Title,
              property: "songTitle", text: "1234567890 1234567890 1234567890 1234567890 "
                                           + "1234567890 1234567890 " + hebrew,
              size: 10, bold: true, rtl: true },
            { tag: "Hebrew comment", part: SongLine.Comment, property: "commentTextValue",
              text: hebrew, size: 9, bold: false, rtl: true },
            { tag: "Latin title with Hebrew", part: SongLine.Title, property: "songTitle",
              text: "Hava Nagila " + hebrew, size: 10, bold: true, rtl: false },
            { tag: "Cyrillic artist, elided", part: SongLine.Artist, property: "songArtist",
              text: "АЛЕКСАНДР ЁЛКИН AND A BAND WHOSE NAME NEVER ENDS", size: 10, bold: false,
              rtl: false }
        ]
    }
    function test_textsStandAsTextItemsOfTheirDirection(data) {
        var background = createTemporaryObject(textAtMaker, test, { width: 1200, height: 26 })
        var props = { width: 1200, height: 26, songNumber: 4181, songTitle: "Title",
                      songArtist: "Artist", commentTextValue: "comment" }
        props[data.property] = data.text
        var line = createTemporaryObject(songLineMaker, background, props)
        var rect = line.partRect(data.part)
        var alone = createTemporaryObject(textAtMaker, test, { y: 100, width: 1200, height: 26 })
        alone.label.x = rect.x
        alone.label.y = rect.y
        alone.label.width = rect.width
        alone.label.elide = Text.ElideRight
        alone.label.font.pointSize = data.size
        alone.label.font.bold = data.bold
        alone.label.color = colorTheme.item.textColor
        alone.label.text = data.text
        compare(alone.label.height, rect.height)
        var shownText = line.partText(data.part)
        compare(shownText.charAt(shownText.length - 1) === "\u2026", data.tag.indexOf("elided") > 0)
        compare(alone.label.truncated, data.tag.indexOf("elided") > 0)
        if (!alone.label.truncated)
            compare(shownText, data.text)
        waitForRendering(alone)
        var shown = grabImage(background), expected = grabImage(alone)
        var paper = String(expected.pixel(0, 0))
        var inkLeft = -1, inkRight = -1
        for (var x = Math.floor(rect.x); x < rect.x + rect.width; ++x) {
            for (var y = 0; y < 26; ++y) {
                var want = String(expected.pixel(x, y))
                if (String(shown.pixel(x, y)) !== want
                        && !sameInk(shown.pixel(x, y), expected.pixel(x, y), data.levels || 0))
                    fail("at " + x + "," + y + ": " + shown.pixel(x, y) + " for " + want)
                if (want !== paper) {
                    if (inkLeft < 0)
                        inkLeft = x
                    inkRight = x
                }
            }
        }
        verify(inkLeft >= 0, "the part shows its text")
        var ink = "ink from " + inkLeft + " to " + inkRight + " in " + rect.x + "+" + rect.width
        if (data.rtl)
            verify(rect.x + rect.width - inkRight < 4, ink)
        else
            verify(inkLeft - rect.x < 4, ink)
    }

    function sameInk(shown, expected, levels) {
        return Math.abs(shown.r - expected.r) * 255 <= levels + 0.01
                && Math.abs(shown.g - expected.g) * 255 <= levels + 0.01
                && Math.abs(shown.b - expected.b) * 255 <= levels + 0.01
    }
}
