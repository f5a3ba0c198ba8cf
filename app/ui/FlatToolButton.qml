import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import QtQuick.Controls.Material

// Stands in for the style's tool button where the software renderer is in
// use (see renderer_safe_style.h): that renderer draws the style's ripple
// at the window's top-left corner, not on the button. The same sizes,
// paddings and colours; the hover, focus and press highlight is a plain
// shape instead: a circle around a pictogram, the button's box around a text.
// Like the other Flat* controls it is read as if it were the style's own
// file, so it sees the imports above only, not the files of this folder.
T.ToolButton {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 6
    spacing: 6

    icon.width: 24
    icon.height: 24
    icon.color: !enabled ? Material.hintTextColor : checked || highlighted ? Material.accent : Material.foreground

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display

        icon: control.icon
        text: control.text
        font: control.font
        color: !control.enabled ? control.Material.hintTextColor :
                control.checked || control.highlighted ? control.Material.accent : control.Material.foreground
    }

    background: Item {
        implicitWidth: control.Material.touchTarget
        implicitHeight: control.Material.touchTarget

        Rectangle {
            readonly property bool round: control.contentItem.width <= control.contentItem.height
            anchors.centerIn: parent
            width: round ? Math.min(parent.width, parent.height) : parent.width
            height: round ? width : parent.height
            radius: round ? width / 2 : 2
            visible: control.enabled && (control.down || control.visualFocus || control.hovered)
            readonly property color shade: control.Material.rippleColor
            // A press deepens the shade.
            color: control.pressed ? Qt.rgba(shade.r, shade.g, shade.b, Math.min(1, 2 * shade.a)) : shade
        }
    }
}
