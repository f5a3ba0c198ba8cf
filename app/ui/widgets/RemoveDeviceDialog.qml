import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Confirms the removal of one device. Remove runs the removal through the
// page; its end closes this dialog and nothing else.
Item {
    id: dialog
    objectName: "removeDeviceDialog"
    property QtObject screenState
    property string deviceId
    property string deviceName
    signal closeRequested()
    implicitWidth: Math.min(420, Window.width > 0 ? Window.width - 64 : 420)
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 16
        Label {
            Layout.fillWidth: true
            text: qsTr("devices.remove_device_title")
            font.pixelSize: 18
            font.bold: true
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurface
        }
        Label {
            objectName: "removeDeviceText"
            Layout.fillWidth: true
            // The name is the user's own text: plain, whatever it holds.
            text: qsTr("devices.remove_device_desc").arg(dialog.deviceName)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurfaceVariant
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "removeDeviceCancel"
                flat: true
                text: qsTr("devices.cancel")
                onClicked: dialog.closeRequested()
            }
            Button {
                objectName: "removeDeviceConfirm"
                text: qsTr("devices.remove")
                contentItem: Label {
                    text: parent.text
                    color: "white"
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle { radius: 6; color: "#D32F2F"; implicitHeight: 40; implicitWidth: 100 }
                onClicked: dialog.screenState.removeDevice(dialog.deviceId, dialog)
            }
        }
    }
}
