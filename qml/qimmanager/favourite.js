.import QtQuick.LocalStorage 2.0 as Sql

// Not a shared library: every importing component gets its own connection, and the first call
// of each opens the store and carries an older store over if it has to.

var db = null

function database() {
    if (db === null) {
        var opened = Sql.LocalStorage.openDatabaseSync("favourites", "3.0", "Favourite Database", 1000000)
        atomically(opened, function(tx) {
            tx.executeSql("CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY,username TEXT,usernote TEXT);")
            tx.executeSql("CREATE TABLE IF NOT EXISTS usersongs(id INTEGER,songnum INTEGER,songopts INTEGER);")
            tx.executeSql("CREATE UNIQUE INDEX IF NOT EXISTS user_song_index ON usersongs(id,songnum);")
        })
        db = opened
        migrateLegacy(opened)
    }
    return db
}

// The store's transaction commits whatever ran before a statement failed, so several
// statements that belong together run inside a savepoint that is undone on the first failure.
function atomically(store, work) {
    store.transaction(function(tx) {
        tx.executeSql("SAVEPOINT together;")
        try {
            work(tx)
        } catch (e) {
            tx.executeSql("ROLLBACK TO together;")
            tx.executeSql("RELEASE together;")
            throw e
        }
        tx.executeSql("RELEASE together;")
    })
}

function rowsOf(rs) {
    var list = []
    for (var i = 0; i < rs.rows.length; ++i)
        list.push(rs.rows.item(i))
    return list
}

// Each entry point reports a broken store in the log and answers as if nothing were stored,
// so the section keeps working and no caller mistakes a failure for data to act on.
function guarded(what, fallback, work) {
    try {
        return work()
    } catch (e) {
        console.warn("favourites:", what, "failed:", e.message !== undefined ? e.message : e)
        return fallback
    }
}

function read(statement, args) {
    var rows = []
    database().readTransaction(function(tx) {
        rows = rowsOf(tx.executeSql(statement, args))
    })
    return rows
}

function write(statement, args) {
    var affected = 0
    database().transaction(function(tx) {
        affected = tx.executeSql(statement, args).rowsAffected
    })
    return affected
}

function getUsers() {
    return guarded("reading users", [], function() {
        return read("SELECT id,username,usernote FROM users;", [])
    })
}

function getUserSongs(id) {
    return guarded("reading songs of user " + id, [], function() {
        return read("SELECT songnum,songopts FROM usersongs WHERE id=?;", [id])
    })
}

function getUserByName(name) {
    return guarded("looking up a user", null, function() {
        var rows = read("SELECT id FROM users WHERE username=?;", [name])
        return rows.length > 0 ? rows[0] : null
    })
}

// True when a user was added. A failed look-up adds nobody, so a name is never doubled
// because the store could not be read.
function addUser(name) {
    return guarded("adding a user", false, function() {
        var found = read("SELECT id FROM users WHERE username=?;", [name])
        if (found.length > 0)
            return false
        return write("INSERT INTO users VALUES(NULL,?,?);", [name, ""]) > 0
    })
}

function addUserSong(userid, songnum, songopts) {
    return guarded("storing a song of user " + userid, 0, function() {
        return write("INSERT OR REPLACE INTO usersongs VALUES(?,?,?);", [userid, songnum, songopts])
    })
}

function removeUser(userid) {
    return guarded("removing user " + userid, 0, function() {
        var affected = 0
        atomically(database(), function(tx) {
            tx.executeSql("DELETE FROM usersongs WHERE id=?;", [userid])
            affected = tx.executeSql("DELETE FROM users WHERE id=?;", [userid]).rowsAffected
        })
        return affected
    })
}

function removeUserSong(userid, songnum) {
    return guarded("removing a song of user " + userid, 0, function() {
        return write("DELETE FROM usersongs WHERE id=? AND songnum=?", [userid, songnum])
    })
}

function isUserSong(userid, songnum) {
    return guarded("looking up a song of user " + userid, false, function() {
        return read("SELECT songnum FROM usersongs WHERE id=? AND songnum=?;", [userid, songnum]).length > 0
    })
}

// The older store: a missing database, a missing table or another version all count as
// holding nobody.
function openLegacy() {
    try {
        return Sql.LocalStorage.openDatabaseSync("favourite2", "2.0", "Favourite Database", 1000000)
    } catch (e) {
        return null
    }
}

function countUsers(store) {
    var count = 0
    try {
        store.readTransaction(function(tx) {
            count = tx.executeSql("SELECT * FROM users").rows.length
        })
    } catch (e) {
        return -1
    }
    return count
}

function readLegacy(legacy) {
    var users = []
    legacy.readTransaction(function(tx) {
        users = rowsOf(tx.executeSql("SELECT id,username,usernote FROM users;"))
        for (var i = 0; i < users.length; ++i)
            users[i].songs = rowsOf(tx.executeSql("SELECT songnum,songopts FROM usersongs WHERE id=?;", [users[i].id]))
    })
    return users
}

// The new store is filled all at once: a failure half-way leaves it empty and the older
// store untouched, so the next start tries again and nothing is lost. The older store is
// emptied only after the copy committed; should that fail, the filled new store alone keeps
// the copy from running twice. The older song options mean something else now and start at 0.
function migrateLegacy(current) {
    var legacy = openLegacy()
    if (legacy === null || countUsers(legacy) <= 0 || countUsers(current) !== 0)
        return
    try {
        var users = readLegacy(legacy)
        atomically(current, function(tx) {
            for (var i = 0; i < users.length; ++i) {
                var id = parseInt(users[i].id, 10)
                tx.executeSql("INSERT INTO users VALUES(?,?,?);", [id, users[i].username, users[i].usernote])
                for (var j = 0; j < users[i].songs.length; ++j)
                    tx.executeSql("INSERT OR REPLACE INTO usersongs VALUES(?,?,?);",
                                  [id, parseInt(users[i].songs[j].songnum, 10), 0])
            }
        })
        atomically(legacy, function(tx) {
            tx.executeSql("DELETE FROM users;")
            tx.executeSql("DELETE FROM usersongs;")
        })
    } catch (e) {
        console.warn("favourites: carrying over the older favourites failed:", e.message !== undefined ? e.message : e)
    }
}
