import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// A red panel with an error pictogram and a plain text.
Rectangle {
    id: panel
    property string text
    Layout.fillWidth: true
    visible: text !== ""
    implicitHeight: row.implicitHeight + 20
    radius: 10
    color: Qt.rgba(AppTheme.colors.error.r, AppTheme.colors.error.g, AppTheme.colors.error.b, 0.1)
    border.width: 1
    border.color: Qt.rgba(AppTheme.colors.error.r, AppTheme.colors.error.g, AppTheme.colors.error.b, 0.35)
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10
        IconGlyph { name: "error_outline"; size: 20; color: AppTheme.colors.error }
        Label {
            objectName: "errorText"
            Layout.fillWidth: true
            text: panel.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.colors.error
        }
    }
}
