import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The transfer details dialog in its least form: what the record says of
// the transfer. Saving and opening come with the receiving work.
Item {
    id: dialog
    property var transaction: ({})
    signal closeRequested()
    implicitWidth: 420
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            IconGlyph {
                name: dialog.transaction.kind === "text" ? "notes" : "insert_drive_file"
                color: AppTheme.colors.primary
                size: 24
            }
            Label {
                objectName: "transactionTitle"
                Layout.fillWidth: true
                text: dialog.transaction.file_name || dialog.transaction.text_payload || dialog.transaction.kind || ""
                font.pixelSize: 16
                font.bold: true
                elide: Text.ElideRight
                color: AppTheme.colors.onSurface
            }
            ToolButton {
                font.family: "Material Icons"
                font.capitalization: Font.MixedCase
                font.pixelSize: 20
                text: "close"
                onClicked: dialog.closeRequested()
            }
        }
        Repeater {
            model: ["overall_status", "target_device_name", "created_at"]
            delegate: Label {
                required property string modelData
                visible: !!dialog.transaction[modelData]
                Layout.fillWidth: true
                text: dialog.transaction[modelData] || ""
                color: AppTheme.colors.onSurfaceVariant
                elide: Text.ElideRight
            }
        }
    }
}
