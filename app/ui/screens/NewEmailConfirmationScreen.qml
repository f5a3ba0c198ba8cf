import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Completes a change of the account's address with an e-mailed code.
Page {
    id: page
    objectName: "newEmailConfirmationScreen"
    property string newEmail

    NewEmailConfirmationController {
        id: change
        newEmail: page.newEmail
        onFocusCodeRequested: codeField.forceActiveFocus()
    }

    background: Rectangle { color: AppTheme.colors.pageBackground }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroller.availableWidth - 48, 500)
            x: (scroller.availableWidth - width) / 2
            spacing: 24

            Item { Layout.preferredHeight: 24 }
            BrandLogo {
                Layout.alignment: Qt.AlignHCenter
                size: 72
            }
            Pane {
                Layout.fillWidth: true
                padding: 24
                background: Rectangle {
                    radius: AppTheme.cardRadius
                    color: AppTheme.colors.card
                    border.color: AppTheme.colors.outlineVariant
                }
                ColumnLayout {
                    width: parent.width
                    spacing: 14
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "lock_open"
                        font.family: "Material Icons"
                        font.pixelSize: 48
                        color: AppTheme.colors.primary
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("client_custom.new_email_confirm.title")
                        font.pixelSize: 22
                        font.weight: Font.Bold
                        color: AppTheme.colors.onSurface
                        wrapMode: Text.Wrap
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: change.codeSent ? qsTr("client_custom.new_email_confirm.desc_sent") : qsTr("client_custom.new_email_confirm.desc_click")
                        color: AppTheme.colors.onSurfaceVariant
                        wrapMode: Text.Wrap
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: page.newEmail
                        font.weight: Font.DemiBold
                        color: AppTheme.colors.primary
                    }
                    BusyButton {
                        objectName: "sendCodeButton"
                        visible: !change.codeSent
                        glyph: "send"
                        text: qsTr("client_custom.new_email_confirm.send_code")
                        busyText: qsTr("client_custom.new_email_confirm.sending_code")
                        busy: change.sending
                        onClicked: change.sendInitialCode()
                    }
                    Label {
                        visible: change.codeSent
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("client_custom.new_email_confirm.desc_enter_code")
                        color: AppTheme.colors.onSurface
                        wrapMode: Text.Wrap
                    }
                    TextField {
                        id: codeField
                        objectName: "codeField"
                        visible: change.codeSent
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 200
                        placeholderText: "123456"
                        inputMethodHints: Qt.ImhDigitsOnly
                        horizontalAlignment: TextInput.AlignHCenter
                        font.pixelSize: 26
                        font.weight: Font.Bold
                        font.letterSpacing: 8
                        color: AppTheme.colors.onSurface
                        // One way from the controller: the field shows its code,
                        // also when the controller empties it after a failed check.
                        text: change.code
                        onTextEdited: {
                            change.editCode(text)
                            text = change.code
                        }
                        Connections {
                            target: change
                            function onCodeChanged() { codeField.text = change.code }
                        }
                    }
                    BusyButton {
                        objectName: "verifyButton"
                        visible: change.codeSent
                        glyph: "check"
                        text: qsTr("client_custom.new_email_confirm.verify_code")
                        busyText: qsTr("client_custom.new_email_confirm.verifying")
                        busy: change.verifying
                        onClicked: change.verify()
                    }
                    Label {
                        objectName: "errorText"
                        visible: change.errorMessage !== ""
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: change.errorMessage
                        textFormat: Text.PlainText
                        color: AppTheme.colors.error
                        wrapMode: Text.Wrap
                    }
                    Button {
                        objectName: "resendButton"
                        visible: change.codeSent
                        Layout.alignment: Qt.AlignHCenter
                        flat: true
                        enabled: change.resendEnabled
                        font.capitalization: Font.MixedCase
                        text: change.resendText
                        icon.source: ""
                        contentItem: RowLayout {
                            spacing: 6
                            BusyIndicator { visible: change.resending && change.resendCountdown <= 0; running: visible; implicitWidth: 18; implicitHeight: 18 }
                            Label { visible: !(change.resending && change.resendCountdown <= 0); text: "refresh"; font.family: "Material Icons"; font.pixelSize: 18; color: AppTheme.colors.primary }
                            Label { text: change.resendText; color: change.resendEnabled ? AppTheme.colors.primary : AppTheme.colors.onSurfaceVariant }
                        }
                        onClicked: change.resendCode()
                    }
                }
            }
            Item { Layout.preferredHeight: 24 }
        }
    }
}
