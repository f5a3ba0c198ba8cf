import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// A caption above a read-only outlined box holding a text.
ColumnLayout {
    id: root
    property string label
    property string value
    property bool compactStyle: false

    Layout.fillWidth: true
    spacing: compactStyle ? 4 : 6

    Label {
        text: root.label
        color: AppTheme.colors.onSurfaceVariant
        font.pixelSize: root.compactStyle ? 12 : 13
        font.weight: Font.Medium
        font.letterSpacing: 0.3
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: valueLabel.implicitHeight + (root.compactStyle ? 20 : 26)
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: AppTheme.colors.outline
        Label {
            id: valueLabel
            objectName: "displayValue"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            text: root.value
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppTheme.colors.onSurface
            font.pixelSize: root.compactStyle ? 13 : 14
        }
    }
}
