import QtQml 2.2

// The settings store as the sections see it, held in memory. Like the real one it hands back a
// stored "true" or "false" text (what an INI file holds) as a bool, and anything else as stored.
QtObject {
    property var store: ({})

    function value(key, fallback) {
        var stored = store.hasOwnProperty(key) ? store[key] : fallback
        if (stored === "true")
            return true
        if (stored === "false")
            return false
        return stored
    }

    function setValue(key, value) {
        store[key] = value
    }
}
