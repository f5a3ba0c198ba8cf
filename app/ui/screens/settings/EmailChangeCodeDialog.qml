import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The authenticator code before an e-mail change of an account with a
// second factor.
Item {
    id: dialog
    objectName: "emailChangeCodeDialog"
    property alias page: state.page
    property alias newEmail: state.newEmail
    property alias password: state.password
    readonly property alias dialogState: state
    signal closeRequested()

    implicitWidth: Math.min(450, (Window.width > 0 ? Window.width : 1000) * 0.4)
    implicitHeight: column.implicitHeight

    EmailChangeCodeDialogState {
        id: state
        onCloseRequested: dialog.closeRequested()
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 14
        DialogHeaderBand {
            icon: "shield"
            tint: "#E08600"
            title: "Two-Factor Authentication Required"
            subtitle: "Enter your 6-digit code to change your email"
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: toRow.implicitHeight + 20
            radius: 10
            color: AppTheme.colors.surfaceContainerHighest
            RowLayout {
                id: toRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 10
                IconGlyph { name: "mail_outline"; size: 20; color: AppTheme.colors.primary }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { text: "Changing to:"; color: AppTheme.colors.onSurfaceVariant; font.pixelSize: 12 }
                    Label {
                        Layout.fillWidth: true
                        text: state.newEmail
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        color: AppTheme.colors.onSurface
                    }
                }
            }
        }
        Label { text: "Authentication Code"; color: AppTheme.colors.onSurface; font.weight: Font.Medium }
        TextField {
            id: code
            objectName: "emailChangeCodeField"
            Layout.fillWidth: true
            maximumLength: 6
            inputMethodHints: Qt.ImhDigitsOnly
            placeholderText: "000000"
            horizontalAlignment: TextInput.AlignHCenter
            font.pixelSize: 24
            font.letterSpacing: 6
        }
        Label {
            visible: state.codeError !== ""
            text: state.codeError
            color: AppTheme.colors.error
            font.pixelSize: 12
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
                objectName: "verifyButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                enabled: !state.isLoading
                text: state.isLoading ? "" : "Verify"
                Material.background: "#E08600"
                Material.foreground: "white"
                onClicked: state.submit(code.text)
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
