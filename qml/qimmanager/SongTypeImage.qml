import QtQuick 2.4

// The song's media type as a small badge; types without a badge show nothing rather than a
// wrong one.
Image {
    property int songType: MEDIA_TYPE_LIVE

    source: {
        if (songType === MEDIA_TYPE_LIVE)
            return "images/icon_mp3.png"
        if (songType === MEDIA_TYPE_MIDI)
            return "images/icon_midi.png"
        if (songType === (MEDIA_TYPE_LOSSLESS | MEDIA_TYPE_LIVE))
            return "images/icon_wav.png"
        return ""
    }
}
