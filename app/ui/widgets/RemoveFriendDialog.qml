import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Confirms removing a friend; answers "remove", or closes without an answer.
Item {
    id: dialog
    objectName: "removeFriendDialog"
    property string friendName
    signal closeRequested()
    signal answered(var value)
    implicitWidth: Math.min(420, Window.width > 0 ? Window.width - 64 : 420)
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 16
        Label {
            Layout.fillWidth: true
            text: qsTr("friends.remove_friend")
            font.pixelSize: 18
            font.bold: true
            color: AppTheme.colors.onSurface
        }
        Label {
            objectName: "removeFriendText"
            Layout.fillWidth: true
            text: qsTr("friends.remove_confirm").arg(dialog.friendName)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurfaceVariant
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                flat: true
                text: qsTr("devices.cancel")
                onClicked: dialog.closeRequested()
            }
            Button {
                objectName: "removeFriendConfirm"
                text: qsTr("devices.remove")
                contentItem: Label {
                    text: parent.text
                    color: "white"
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle { radius: 6; color: "#D32F2F"; implicitHeight: 40; implicitWidth: 100 }
                onClicked: dialog.answered("remove")
            }
        }
    }
}
