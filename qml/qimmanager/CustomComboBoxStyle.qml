import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3

// The one combo-box look of the window. A style is made anew for every combo box that uses it,
// so this file is a component for the boxes' `style`, not a style object.
Component {
    ComboBoxStyle {
        id: comboStyle

        readonly property int arrowStripWidth: 20

        textColor: colorTheme.item.textColor
        selectedTextColor: colorTheme.item.redTextColor
        selectionColor: colorTheme.item.selectionColor
        font.pointSize: 10
        renderType: Text.NativeRendering
        dropDownButtonWidth: arrowStripWidth
        padding.right: arrowStripWidth

        background: Rectangle {
            implicitWidth: control.width
            implicitHeight: control.height
            color: colorTheme.item.listViewBgColor
            border.width: 1
            border.color: colorTheme.item.inputControlBorderColor

            Item {
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: comboStyle.arrowStripWidth

                Image {
                    anchors.centerIn: parent
                    source: "images/combobox_arrow.png"
                }
            }
        }

        // The stock list has no colour settings of its own; its menu style takes ours.
        __dropDownStyle: MenuStyle {
            font: comboStyle.font
            __labelColor: comboStyle.textColor
            __selectedLabelColor: comboStyle.selectedTextColor
            __selectedBackgroundColor: comboStyle.selectionColor
            __backgroundColor: colorTheme.item.listViewBgColor
            __borderColor: colorTheme.item.inputControlBorderColor
            __maxPopupHeight: 600
            __menuItemType: "comboboxitem"
            __scrollerStyle: ScrollViewStyle { }

            frame: Rectangle {
                color: colorTheme.item.listViewBgColor
                border.width: 1
                border.color: colorTheme.item.inputControlBorderColor
            }
        }
    }
}
