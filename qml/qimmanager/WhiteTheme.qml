import QtQuick 2.4

// The light colour set. Every item reads its colours by these names from the theme that Main
// has loaded, so both themes must define exactly the same names.
QtObject {
    readonly property color bgColor: "#EFEFF0"
    readonly property color listViewBgColor: "#F7F7F7"
    readonly property color borderColor: "#E0E0E0"
    readonly property color buttonTextColor: "#434F55"
    readonly property color textColor: "#4D4D4D"
    readonly property color redTextColor: "#EA2026"
    readonly property color inactiveColor: "#B0B0B0"
    readonly property color selectionColor: "#DEDEDE"
    readonly property color inputControlBorderColor: "#DBDBDB"
    // The name is spelled with a Cyrillic capital Es before "olor"; every reader spells it so.
    readonly property color inputControlBgHighligtСolor: "#FAFAFA"
}
