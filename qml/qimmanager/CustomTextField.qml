import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3

// The text field of the window's look, for both themes.
TextField {
    font.pointSize: 10

    style: TextFieldStyle {
        textColor: colorTheme.item.textColor
        background: Rectangle {
            color: colorTheme.item.listViewBgColor
            border.width: 1
            border.color: colorTheme.item.inputControlBorderColor
        }
    }
}
