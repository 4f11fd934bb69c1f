.pragma library

// Sizes in the QML are written for a 96-dpi screen; these make them follow the real one.

function scalePixels(scalingFactor, pixels) {
    return Math.round(scalingFactor * pixels)
}

// Point sizes to pixels, for layouts that must hold a text of a given point size.
function scaleFont(dpi, pointSize) {
    return Math.round(pointSize * dpi / 72.0)
}

// Widths of columns that have their own widths where the room allows them; in less room each
// shrinks in proportion, down to its floor. widths and floors are arrays of the same length.
function shrinkToRoom(room, widths, floors) {
    var total = 0
    for (var i = 0; i < widths.length; ++i)
        total += widths[i]
    var scale = total > 0 ? Math.min(1, Math.max(0, room) / total) : 1
    var result = []
    for (var j = 0; j < widths.length; ++j)
        result.push(Math.max(floors[j], Math.floor(widths[j] * scale)))
    return result
}

// One reading of a stored switch for every section: a boolean, or the text "true" or "false" a
// settings file holds; anything else (nothing stored, a damaged value) gives the default.
function storedBool(value, fallback) {
    if (value === true || value === "true")
        return true
    if (value === false || value === "false")
        return false
    return fallback
}

// The song lists' sort: their combos list number, singer and title in that order; the flags are
// the models' own, handed in since a library script sees no context properties.
function sortFlags(index, byNumber, bySinger, byTitle) {
    return index === 1 ? bySinger : index === 2 ? byTitle : byNumber
}

// A sort choice as stored: a settings file edited by hand may hold an index the combo does not
// have, which would leave the list unsorted and the combo blank; it reads as the first choice.
function storedSortIndex(stored, choices) {
    var index = parseInt(stored, 10)
    return index >= 0 && index < choices ? index : 0
}
