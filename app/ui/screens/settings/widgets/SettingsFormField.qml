import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// A caption above a single-line text field. With a maximum length the
// field stops taking input at the limit and a counter ("12/50") stands
// under it; the toolkit's field has no counter of its own.
ColumnLayout {
    id: root
    property string label
    property alias text: field.text
    property alias field: field
    property bool enabled: true
    property int maxLength: 0
    property bool compactStyle: false
    signal edited(string text)

    Layout.fillWidth: true
    spacing: compactStyle ? 4 : 6

    Label {
        text: root.label
        color: AppTheme.colors.onSurfaceVariant
        font.pixelSize: root.compactStyle ? 12 : 13
        font.weight: Font.Medium
        font.letterSpacing: 0.3
    }
    TextField {
        id: field
        Layout.fillWidth: true
        readOnly: !root.enabled
        enabled: root.enabled
        maximumLength: root.maxLength > 0 ? root.maxLength : 32767
        placeholderText: qsTr("client_custom.settings.enter_field").arg(root.label)
        font.pixelSize: root.compactStyle ? 13 : 14
        color: root.enabled ? AppTheme.colors.onSurface : AppTheme.colors.onSurfaceVariant
        onTextEdited: root.edited(text)
        background: Rectangle {
            radius: 10
            color: root.enabled ? AppTheme.colors.fieldFill : AppTheme.colors.surfaceContainerHighest
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? AppTheme.colors.fieldBorderFocused : AppTheme.colors.outline
        }
    }
    Label {
        objectName: "lengthCounter"
        visible: root.maxLength > 0
        Layout.alignment: Qt.AlignRight
        text: field.length + "/" + root.maxLength
        color: AppTheme.colors.onSurfaceVariant
        font.pixelSize: 11
    }
}
