import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// A caption above a drop-down of texts showing `value`; a pick reports
// its text through picked().
ColumnLayout {
    id: root
    property string label
    property string value
    property var options: []
    property bool compactStyle: false
    property alias combo: combo
    signal picked(string text)

    Layout.fillWidth: true
    spacing: compactStyle ? 4 : 6

    Label {
        text: root.label
        color: AppTheme.colors.onSurfaceVariant
        font.pixelSize: root.compactStyle ? 12 : 13
        font.weight: Font.Medium
        font.letterSpacing: 0.3
    }
    ComboBox {
        id: combo
        Layout.fillWidth: true
        model: root.options
        currentIndex: root.options.indexOf(root.value)
        font.pixelSize: root.compactStyle ? 13 : 14
        onActivated: (index) => { if (index >= 0) root.picked(root.options[index]) }
    }
}
