import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// Set-up (generate, scan, enter a code) or removal of the authenticator
// factor. The QR code gets its modules from the state, never the key text.
Item {
    id: dialog
    objectName: "authenticatorDialog"
    property alias section: state.section
    property alias email: state.email
    property alias totpEnabled: state.totpEnabled
    property alias existingFactorId: state.existingFactorId
    readonly property alias dialogState: state
    signal closeRequested()

    implicitWidth: Math.min(500, (Window.width > 0 ? Window.width : 1000) * 0.5)
    implicitHeight: column.implicitHeight

    AuthenticatorDialogState {
        id: state
        onCloseRequested: dialog.closeRequested()
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 16

        DialogHeaderBand {
            icon: "security"
            title: qsTr("settings.two_factor")
            subtitle: state.totpEnabled ? qsTr("settings.totp_auth_enabled")
                    : state.showCodeStep ? qsTr("settings.enter_code_app") : qsTr("settings.scan_qr_code")
        }

        // Enabled: removal.
        ColumnLayout {
            visible: state.totpEnabled
            Layout.fillWidth: true
            spacing: 14
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: activeRow.implicitHeight + 24
                radius: 12
                color: Qt.rgba(0.16, 0.65, 0.33, 0.1)
                RowLayout {
                    id: activeRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10
                    IconGlyph { name: "verified"; size: 22; color: "#2E9E57" }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: qsTr("settings.totp_active_disable")
                        color: AppTheme.colors.onSurface
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "closeButton"
                    flat: true
                    text: qsTr("settings.close")
                    onClicked: state.close()
                }
                Button {
                    objectName: "disableButton"
                    enabled: !state.isLoading && state.existingFactorId !== ""
                    text: qsTr("settings.disable_2fa")
                    Material.background: AppTheme.colors.error
                    Material.foreground: "white"
                    onClicked: state.disable()
                }
            }
        }

        // Code step: the QR code and the app's code.
        ColumnLayout {
            visible: !state.totpEnabled && state.showCodeStep
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 240
                implicitHeight: 240
                radius: 12
                color: "white"
                border.width: 1
                border.color: AppTheme.colors.outline
                QrCodeView {
                    objectName: "qrCode"
                    anchors.centerIn: parent
                    width: 220
                    height: 220
                    modules: state.qrModules
                    moduleCount: state.qrModuleCount
                }
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("settings.scan_authenticator")
                color: AppTheme.colors.onSurfaceVariant
            }
            Label {
                text: qsTr("settings.enter_6_digit_code")
                color: AppTheme.colors.onSurface
                font.weight: Font.Medium
            }
            TextField {
                id: appCode
                objectName: "appCodeField"
                Layout.fillWidth: true
                maximumLength: 6
                inputMethodHints: Qt.ImhDigitsOnly
                placeholderText: "000000"
                text: state.code
                onTextEdited: state.code = text
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "cancelButton"
                    flat: true
                    text: qsTr("settings.cancel")
                    onClicked: state.close()
                }
                Button {
                    objectName: "verifyEnableButton"
                    highlighted: true
                    Material.accent: AppTheme.colors.primary
                    enabled: !state.isLoading
                    text: state.isLoading ? "" : qsTr("settings.verify_enable")
                    onClicked: state.verifyEnable()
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

        // First state: generate.
        ColumnLayout {
            visible: !state.totpEnabled && !state.showCodeStep
            Layout.fillWidth: true
            spacing: 14
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: firstRow.implicitHeight + 24
                radius: 12
                color: AppTheme.colors.surfaceContainerHighest
                RowLayout {
                    id: firstRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10
                    IconGlyph { name: "qr_code_2"; size: 24; color: AppTheme.colors.primary }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: qsTr("settings.generate_qr_setup")
                        color: AppTheme.colors.onSurface
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                // Not in every variant of this dialog: a way out while
                // enrolment keeps failing.
                Button {
                    objectName: "closeFirstButton"
                    flat: true
                    text: qsTr("settings.close")
                    onClicked: state.close()
                }
                Button {
                    objectName: "generateButton"
                    highlighted: true
                    Material.accent: AppTheme.colors.primary
                    enabled: !state.isLoading
                    text: qsTr("settings.generate_qr")
                    icon.name: "qr_code"
                    onClicked: state.generate()
                    BusyIndicator {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        width: 18; height: 18
                        running: state.isLoading
                        visible: running
                    }
                }
            }
        }
    }
}
