import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// What deleting the account means, before the confirmation.
Item {
    id: dialog
    objectName: "deleteAccountWarningDialog"
    property bool narrow: false
    signal closeRequested()
    implicitWidth: narrow ? 380 : 560
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 18
        DangerDialogHeader {
            icon: "error_outline"
            tint: AppTheme.colors.error
            title: qsTr("settings.delete_confirm_title")
            subtitle: qsTr("settings.delete_cannot_undo")
            onCloseClicked: dialog.closeRequested()
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: lines.implicitHeight + 24
            radius: 10
            color: Qt.rgba(AppTheme.colors.error.r, AppTheme.colors.error.g, AppTheme.colors.error.b, 0.08)
            ColumnLayout {
                id: lines
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10
                Repeater {
                    model: [qsTr("settings.delete_lose_access"), qsTr("settings.delete_data_deleted")]
                    delegate: RowLayout {
                        required property string modelData
                        Layout.fillWidth: true
                        spacing: 8
                        IconGlyph { Layout.alignment: Qt.AlignTop; name: "warning_amber"; size: 16; color: AppTheme.colors.error }
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: modelData
                            color: AppTheme.colors.onSurface
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Button {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                flat: true
                text: qsTr("settings.cancel")
                onClicked: dialog.closeRequested()
            }
            Button {
                objectName: "continueButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("settings.continue_action")
                Material.background: AppTheme.colors.error
                Material.foreground: "white"
                onClicked: {
                    dialog.closeRequested()
                    DialogHost.openDialog("qrc:/Quorvel/ui/screens/settings/DeleteAccountDialog.qml",
                                          { narrow: dialog.narrow }, false)
                }
            }
        }
    }
}
