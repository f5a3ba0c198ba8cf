import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The bug-report dialog in its least form: it says where reports go until
// the settings work brings the form that files them.
Item {
    id: dialog
    signal closeRequested()
    implicitWidth: 420
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 14
        RowLayout {
            Layout.fillWidth: true
            IconGlyph { name: "bug_report"; color: AppTheme.colors.primary; size: 24 }
            Label {
                Layout.fillWidth: true
                text: qsTr("sidebar.reportBug")
                font.pixelSize: 18
                font.bold: true
                color: AppTheme.colors.onSurface
            }
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("client_custom.bug_report.unavailable")
            color: AppTheme.colors.onSurfaceVariant
        }
        Button {
            Layout.alignment: Qt.AlignRight
            text: qsTr("settings.cancel")
            onClicked: dialog.closeRequested()
        }
    }
}
