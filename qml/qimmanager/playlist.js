.import QtQuick.LocalStorage 2.0 as Sql

// The background-audio playlist kept between runs, one database row per entry in list order.

var databaseName = "playlist"
// Another program holding the store must not freeze the window for SQLite's default 5 s.
var busyTimeoutStatement = "PRAGMA busy_timeout = 200;"
var createStatement = "CREATE TABLE IF NOT EXISTS playlist(id INTEGER PRIMARY KEY,filepath TEXT,artist TEXT,title TEXT);"
var selectStatement = "SELECT id,filepath,artist,title FROM playlist;"
var deleteStatement = "DELETE FROM playlist;"
var insertStatement = "INSERT INTO playlist VALUES (NULL,?,?,?);"

function openDatabase() {
    var db = Sql.LocalStorage.openDatabaseSync(databaseName, "1.0", "Playlist Database", 1000000)
    db.transaction(function(tx) {
        tx.executeSql(busyTimeoutStatement)
        tx.executeSql(createStatement)
    })
    return db
}

// A NULL column or a missing role would otherwise reach the list as "null" or "undefined".
function text(value) {
    return value === undefined || value === null ? "" : String(value)
}

function readRows(db) {
    var rows = []
    db.readTransaction(function(tx) {
        var result = tx.executeSql(selectStatement)
        for (var i = 0; i < result.rows.length; ++i)
            rows.push(result.rows.item(i))
    })
    // Without ORDER BY the database promises no order; the list order is the saving order.
    rows.sort(function(a, b) { return a.id - b.id })
    return rows
}

// Why the last load failed.
var lastError = ""

// Returns false when the stored playlist could not be read (the reason in lastError); the model
// is then left empty.
function load(model) {
    console.log("playlist loading...")
    model.clear()
    var rows
    try {
        rows = readRows(openDatabase())
    } catch (e) {
        lastError = String(e.message)
        console.log("playlist not loaded: " + lastError)
        return false
    }
    for (var i = 0; i < rows.length; ++i) {
        var row = rows[i]
        model.append({ "id": row.id, "filepath": text(row.filepath),
                       "artist": text(row.artist), "title": text(row.title) })
    }
    console.log("playlist loaded")
    return true
}

// One transaction for the whole save: a failure part-way rolls back to the playlist stored
// before, instead of leaving it emptied or cut short. Returns false on such a failure.
function save(model) {
    console.log("playlist saving...")
    try {
        openDatabase().transaction(function(tx) {
            try {
                tx.executeSql(deleteStatement)
                for (var i = 0; i < model.count; ++i) {
                    var row = model.get(i)
                    tx.executeSql(insertStatement, [text(row.filepath), text(row.artist), text(row.title)])
                }
            } catch (e) {
                // The transaction commits whatever ran before an exception unless told otherwise.
                tx.executeSql("ROLLBACK;")
                throw e
            }
        })
    } catch (e) {
        console.log("playlist not saved: " + e.message)
        return false
    }
    console.log("playlist saved")
    return true
}
