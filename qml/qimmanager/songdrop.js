// Not a shared library on purpose: it reads the drag item's attached Drag properties, which a
// script sees only through the imports of the component that imports it.

// A dropped song, read the same way by every list that takes one: rows put their song on the
// dragged item, and a drag item that carries only its own map is read from there.
function droppedSong(source) {
    if (!source)
        return null
    if (source.opts)
        return source.opts
    if (source.Drag && source.Drag.mimeData && source.Drag.mimeData.opts)
        return source.Drag.mimeData.opts
    return null
}

// The song's number, or -1 for a payload without a whole positive one: a malformed drop must not
// become song 0 on the machine.
function songNumber(song) {
    var num = song ? Number(song.num) : NaN
    return num > 0 && num % 1 === 0 ? num : -1
}
