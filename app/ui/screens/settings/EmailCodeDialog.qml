import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The e-mailed code: sent on request, a resend after the countdown, the
// check at the sixth digit or on the verify button.
Item {
    id: dialog
    objectName: "emailCodeDialog"
    property alias type: state.type
    property alias email: state.email
    readonly property alias dialogState: state
    signal closeRequested()
    signal answered(var value)

    implicitWidth: Math.min(600, (Window.width > 0 ? Window.width : 1000) * 0.6)
    implicitHeight: column.implicitHeight

    EmailCodeDialogState {
        id: state
        onAccepted: dialog.answered(true)
        onCloseRequested: dialog.closeRequested()
        onCodeChanged: if (codeField.text !== state.code) codeField.text = state.code
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 14

        DialogHeaderBand {
            icon: "mail"
            title: qsTr("settings.email_verification_req")
            subtitle: qsTr("settings.email_verification_desc")
        }
        Label {
            text: qsTr("settings.verify_your_email")
            color: AppTheme.colors.onSurface
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: state.codeSent ? qsTr("settings.we_sent_code") : qsTr("settings.click_to_send_code")
            color: AppTheme.colors.onSurfaceVariant
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: addressRow.implicitHeight + 20
            radius: 10
            color: AppTheme.colors.surfaceContainerHighest
            RowLayout {
                id: addressRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 10
                IconGlyph { name: "mail_outline"; size: 20; color: AppTheme.colors.primary }
                Label {
                    Layout.fillWidth: true
                    text: state.email
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    color: AppTheme.colors.onSurface
                }
            }
        }

        // First step.
        Button {
            objectName: "sendCodeButton"
            visible: !state.codeSent
            Layout.fillWidth: true
            highlighted: true
            Material.accent: AppTheme.colors.primary
            enabled: !state.isSending
            text: state.isSending ? qsTr("settings.sending") : qsTr("settings.send_code")
            icon.name: "send"
            onClicked: state.send()
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.leftMargin: 12
                width: 20; height: 20
                running: state.isSending
                visible: running
            }
        }

        // Code step.
        Label {
            visible: state.codeSent
            text: qsTr("settings.enter_6_digit")
            color: AppTheme.colors.onSurfaceVariant
        }
        TextField {
            id: codeField
            objectName: "codeField"
            visible: state.codeSent
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 200
            horizontalAlignment: TextInput.AlignHCenter
            font.pixelSize: 26
            font.letterSpacing: 8
            placeholderText: "123456"
            inputMethodHints: Qt.ImhDigitsOnly
            // Pasted text is filtered by the state as well.
            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
            maximumLength: 6
            onTextEdited: state.editCode(text)
        }
        Button {
            objectName: "verifyCodeButton"
            visible: state.codeSent
            Layout.fillWidth: true
            highlighted: true
            Material.accent: AppTheme.colors.primary
            text: qsTr("settings.verify_code")
            onClicked: state.verify()
        }
        Button {
            objectName: "resendButton"
            visible: state.codeSent
            Layout.alignment: Qt.AlignHCenter
            flat: true
            enabled: state.resendCountdown === 0
            text: state.resendCountdown === 0 ? qsTr("settings.resend_code")
                                              : qsTr("settings.resend_in").arg(state.resendCountdown)
            onClicked: state.resend()
        }

        ErrorPanel { text: state.errorMessage }

        Button {
            objectName: "cancelButton"
            Layout.alignment: Qt.AlignRight
            flat: true
            text: qsTr("settings.cancel")
            onClicked: state.cancel()
        }
    }
}
