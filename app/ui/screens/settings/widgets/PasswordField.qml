import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// A caption, a hidden text field with a lock in front and, when
// `revealable`, an eye button that shows the text; the message under it.
ColumnLayout {
    id: root
    property string label
    property string hint
    property string errorText
    property bool revealable: true
    property bool shown: false
    property string glyph: "lock_outline"
    property alias text: field.text
    property alias field: field

    Layout.fillWidth: true
    spacing: 6
    Label { text: root.label; color: AppTheme.colors.onSurface; font.weight: Font.Medium }
    TextField {
        id: field
        Layout.fillWidth: true
        placeholderText: root.hint
        echoMode: root.shown ? TextInput.Normal : TextInput.Password
        leftPadding: 40
        rightPadding: root.revealable ? 44 : 12
        color: AppTheme.colors.onSurface
        IconGlyph {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            name: root.glyph
            size: 20
            color: AppTheme.colors.onSurfaceVariant
        }
        ToolButton {
            objectName: "revealButton"
            visible: root.revealable
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.shown ? "visibility_off" : "visibility"
            font.family: "Material Icons"
            font.capitalization: Font.MixedCase
            font.pixelSize: 20
            onClicked: root.shown = !root.shown
        }
    }
    Label {
        visible: root.errorText !== ""
        Layout.fillWidth: true
        text: root.errorText
        wrapMode: Text.Wrap
        color: AppTheme.colors.error
        font.pixelSize: 12
    }
}
