import QtQuick 2.4

// The dark colour set. Every item reads its colours by these names from the theme that Main
// has loaded, so both themes must define exactly the same names.
QtObject {
    readonly property color bgColor: "#2D2D30"
    readonly property color listViewBgColor: "#1E1E1E"
    readonly property color borderColor: "#252526"
    readonly property color buttonTextColor: "lightsteelblue"
    readonly property color textColor: "#7F7F7F"
    readonly property color redTextColor: "#E85A5F"
    readonly property color inactiveColor: "#545454"
    readonly property color selectionColor: "#264F78"
    readonly property color inputControlBorderColor: "#434346"
    // The name is spelled with a Cyrillic capital Es before "olor"; every reader spells it so.
    readonly property color inputControlBgHighligtСolor: "#282828"
}
