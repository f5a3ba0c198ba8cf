import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// How another device joins the account: it registers itself when it signs in.
Item {
    id: dialog
    objectName: "addDeviceDialog"
    signal closeRequested()
    implicitWidth: Math.min(420, Window.width > 0 ? Window.width - 64 : 420)
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 16
        RowLayout {
            spacing: 10
            IconGlyph { name: "devices"; size: 24; color: AppTheme.colors.primary }
            Label {
                Layout.fillWidth: true
                text: qsTr("devices.add_new_device")
                font.pixelSize: 18
                font.bold: true
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurface
            }
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("devices.add_device_desc")
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurfaceVariant
        }
        Button {
            objectName: "addDeviceGotIt"
            Layout.alignment: Qt.AlignRight
            flat: true
            text: qsTr("devices.got_it")
            onClicked: dialog.closeRequested()
        }
    }
}
