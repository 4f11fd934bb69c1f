import QtQuick 2.4
import QtTest 1.1
import QtQuick.LocalStorage 2.0
import "qrc:/qml/qimmanager/comments.js" as Comments

// Per-song comments: what is stored is what every row reads back, one comment per song.
TestCase {
    id: test
    name: "Comments"

    function storedRows(id) {
        var count = 0
        LocalStorage.openDatabaseSync("local", "1.0", "Local Database", 1000000).readTransaction(function(tx) {
            count = tx.executeSql("SELECT comment FROM comments WHERE id=?;", [id]).rows.length
        })
        return count
    }

    function test_readsBackWhatWasStored_data() {
        return [
            { tag: "a song never commented", song: 101, writes: [], read: "", rows: 0 },
            { tag: "a comment", song: 102, writes: ["Great duet"], read: "Great duet", rows: 1 },
            { tag: "an empty comment replaces the old one", song: 103, writes: ["Too slow", ""], read: "", rows: 1 },
            { tag: "the latest of several", song: 104, writes: ["a", "b", "c"], read: "c", rows: 1 },
            { tag: "quotes, markup and Cyrillic stay text", song: 105,
              writes: ["it's \"<b>ok</b>\"; DROP TABLE comments; — «ок»"],
              read: "it's \"<b>ok</b>\"; DROP TABLE comments; — «ок»", rows: 1 },
            { tag: "a missing value reads as no comment", song: 106, writes: [null], read: "", rows: 1 }
        ]
    }
    function test_readsBackWhatWasStored(data) {
        for (var i = 0; i < data.writes.length; ++i)
            verify(Comments.setComment(data.song, data.writes[i]))
        compare(Comments.getComment(data.song), data.read)
        compare(storedRows(data.song), data.rows)
    }

    // Imported comments arrive with the song number as the key of a map, that is as text.
    function test_numberGivenAsTextIsTheSameSong() {
        verify(Comments.setComment("4242", "from the import"))
        compare(Comments.getComment(4242), "from the import")
        verify(Comments.setComment(4242, "edited"))
        compare(Comments.getComment("4242"), "edited")
        compare(storedRows(4242), 1)
    }
}
