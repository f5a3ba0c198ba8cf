import QtQuick
import QtQuick.Controls
import Quorvel

// A small tinted chip: a dot or a pictogram and a plain text.
Rectangle {
    id: chip
    property string text
    property string icon
    property color tint: AppTheme.colors.primary
    property color dotColor: "transparent"
    implicitWidth: row.implicitWidth + 16
    implicitHeight: 26
    radius: 13
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.3)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Rectangle {
            visible: chip.dotColor.a > 0
            width: 8; height: 8; radius: 4
            color: chip.dotColor
            anchors.verticalCenter: parent.verticalCenter
        }
        IconGlyph {
            visible: chip.icon.length > 0
            name: chip.icon; size: 14; color: chip.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: chip.text
            textFormat: Text.PlainText
            font.pixelSize: 12; font.weight: Font.Medium
            color: chip.tint
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
