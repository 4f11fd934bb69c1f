import QtQuick 2.4
import Velmora 1.0

// One song on one line, in the colours of the window's theme. The search rows and the
// reservation rows both show it, so it takes the song's fields as properties instead of reading
// the roles of whichever list holds it; the line paints its parts itself (SongLine).
SongLine {
    objectName: "songLine"
    textColor: colorTheme.item.textColor
    numberColor: colorTheme.item.redTextColor
    badgeOpacity: colorTheme.currentThemeName === "black" ? 0.8 : 1.0
}
