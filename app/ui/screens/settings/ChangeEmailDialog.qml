import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The new address and the current password.
Item {
    id: dialog
    objectName: "changeEmailDialog"
    property alias page: state.page
    property string currentEmail
    readonly property alias dialogState: state
    signal closeRequested()

    implicitWidth: Math.min(500, (Window.width > 0 ? Window.width : 1000) * 0.5)
    implicitHeight: column.implicitHeight

    ChangeEmailDialogState {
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
                icon: "mail"
                tint: "#2E6BE6"
                title: qsTr("settings.change_email_title")
                subtitle: qsTr("settings.change_email_desc")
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
            implicitHeight: currentRow.implicitHeight + 20
            radius: 10
            color: AppTheme.colors.surfaceContainerHighest
            RowLayout {
                id: currentRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 10
                IconGlyph { name: "info_outline"; size: 20; color: AppTheme.colors.primary }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { text: qsTr("settings.current_email"); color: AppTheme.colors.onSurfaceVariant; font.pixelSize: 12 }
                    Label {
                        objectName: "currentEmailText"
                        Layout.fillWidth: true
                        text: dialog.currentEmail !== "" ? dialog.currentEmail : "Not available"
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        color: AppTheme.colors.onSurface
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: infoText.implicitHeight + 20
            radius: 10
            color: Qt.rgba(0.18, 0.42, 0.9, 0.1)
            Label {
                id: infoText
                anchors.fill: parent
                anchors.margins: 10
                wrapMode: Text.Wrap
                text: qsTr("settings.email_confirm_info")
                color: AppTheme.colors.onSurface
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Label { text: qsTr("settings.new_email"); color: AppTheme.colors.onSurface; font.weight: Font.Medium }
            TextField {
                id: newEmail
                objectName: "newEmailField"
                Layout.fillWidth: true
                placeholderText: qsTr("settings.enter_new_email")
                inputMethodHints: Qt.ImhEmailCharactersOnly
                leftPadding: 40
                IconGlyph {
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "mail_outline"
                    size: 20
                    color: AppTheme.colors.onSurfaceVariant
                }
            }
            Label {
                visible: state.emailError !== ""
                text: state.emailError
                color: AppTheme.colors.error
                font.pixelSize: 12
            }
        }
        PasswordField {
            id: password
            objectName: "currentPasswordField"
            revealable: false
            label: qsTr("settings.current_password")
            hint: qsTr("settings.enter_current_password")
            errorText: state.passwordError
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
                objectName: "updateEmailButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                enabled: !state.isLoading
                text: state.isLoading ? "" : qsTr("settings.update_email")
                Material.background: "#2E6BE6"
                Material.foreground: "white"
                onClicked: state.submit(newEmail.text, password.text)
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
