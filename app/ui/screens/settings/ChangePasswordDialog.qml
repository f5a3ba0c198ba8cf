import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The current password, the new one twice.
Item {
    id: dialog
    objectName: "changePasswordDialog"
    property alias page: state.page
    readonly property alias dialogState: state
    signal closeRequested()

    implicitWidth: Math.min(500, (Window.width > 0 ? Window.width : 1000) * 0.5)
    implicitHeight: column.implicitHeight

    ChangePasswordDialogState {
        id: state
        onCloseRequested: dialog.closeRequested()
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            DialogHeaderBand {
                icon: "lock"
                tint: "#E08600"
                title: qsTr("settings.change_password_title")
                subtitle: qsTr("settings.change_password_desc")
            }
            ToolButton {
                Layout.alignment: Qt.AlignTop
                text: "close"
                font.family: "Material Icons"
                font.capitalization: Font.MixedCase
                font.pixelSize: 20
                ToolTip.text: "Close"
                ToolTip.visible: hovered
                onClicked: dialog.closeRequested()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: hintRow.implicitHeight + 20
            radius: 10
            color: AppTheme.colors.surfaceContainerHighest
            RowLayout {
                id: hintRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 10
                IconGlyph { name: "shield"; size: 20; color: AppTheme.colors.primary }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "Use a strong password with at least 8 characters, including numbers and symbols"
                    color: AppTheme.colors.onSurface
                }
            }
        }
        PasswordField {
            id: current
            objectName: "currentPasswordField"
            label: qsTr("settings.current_password")
            hint: qsTr("settings.enter_current_password")
            errorText: state.currentError
        }
        PasswordField {
            id: fresh
            objectName: "newPasswordField"
            label: qsTr("settings.new_password")
            hint: qsTr("settings.enter_new_password")
            errorText: state.newError
        }
        PasswordField {
            id: confirm
            objectName: "confirmPasswordField"
            label: qsTr("settings.confirm_password")
            hint: qsTr("settings.enter_confirm_password")
            errorText: state.confirmError
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Button {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                flat: true
                enabled: !state.isLoading
                text: qsTr("settings.cancel")
                onClicked: dialog.closeRequested()
            }
            Button {
                objectName: "updatePasswordButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                enabled: !state.isLoading
                text: state.isLoading ? "" : qsTr("settings.update_password")
                Material.background: "#E08600"
                Material.foreground: "white"
                onClicked: state.submit(current.text, fresh.text, confirm.text)
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20; height: 20
                    running: state.isLoading
                    visible: running
                    Material.accent: "white"
                }
            }
        }
    }
}
