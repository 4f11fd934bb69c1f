.pragma library
.import QtQuick.LocalStorage 2.0 as Sql

// One shared instance: every song row, reservation row and Main read and
// write through the same connection, so a comment saved in one place is
// what the next reader sees.

var db = null

function database() {
    if (db === null) {
        db = Sql.LocalStorage.openDatabaseSync("local", "1.0", "Local Database", 1000000)
        db.transaction(function(tx) {
            tx.executeSql("CREATE TABLE IF NOT EXISTS comments(id INTEGER UNIQUE,comment TEXT);")
        })
    }
    return db
}

function getComment(id) {
    var comment = ""
    try {
        database().readTransaction(function(tx) {
            var rs = tx.executeSql("SELECT comment FROM comments WHERE id=?;", [id])
            if (rs.rows.length > 0 && rs.rows.item(0).comment !== null)
                comment = String(rs.rows.item(0).comment)
        })
    } catch (e) {
        // A broken store must not stop a row from showing; it shows no comment.
        console.error("comments: cannot read comment of", id, ":", e)
    }
    return comment
}

// Every stored comment, keyed by song number: one read for a whole list of songs.
function allComments() {
    var comments = {}
    try {
        database().readTransaction(function(tx) {
            var rs = tx.executeSql("SELECT id,comment FROM comments;")
            for (var i = 0; i < rs.rows.length; ++i) {
                var row = rs.rows.item(i)
                if (row.comment !== null)
                    comments[row.id] = String(row.comment)
            }
        })
    } catch (e) {
        // As for one comment: a broken store shows no comments rather than no rows.
        console.error("comments: cannot read the comments:", e)
    }
    return comments
}

function setComment(id, comment) {
    try {
        database().transaction(function(tx) {
            tx.executeSql("INSERT OR REPLACE INTO comments VALUES (?,?);", [id, comment])
        })
        return true
    } catch (e) {
        console.error("comments: cannot store comment of", id, ":", e)
        return false
    }
}
