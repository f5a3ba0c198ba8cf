import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Six single-digit boxes, verify and resend; the success card replaces the
// entry card once the code is accepted.
Item {
    id: root
    property string email
    property string type: "registration"
    property string title
    property string subtitle
    property string description
    signal verified(string code)

    implicitWidth: 500
    implicitHeight: entryCard.visible ? entryCard.implicitHeight : successCard.implicitHeight

    OtpEntryController {
        id: otp
        email: root.email
        type: root.type
        onVerified: (code) => root.verified(code)
        onFocusRequested: (index) => {
            if (index >= 0 && index < boxes.count)
                boxes.itemAt(index).forceActiveFocus()
            else
                root.forceActiveFocus()
        }
        onSuccessChanged: if (success) successAnimation.restart()
    }
    Component.onCompleted: {
        otp.start()
        boxes.itemAt(0).forceActiveFocus()
    }

    Pane {
        id: entryCard
        objectName: "otpEntryCard"
        visible: !otp.success
        width: parent.width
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
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.title
                font.pixelSize: 24
                font.weight: Font.Bold
                color: AppTheme.colors.onSurface
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.subtitle
                color: AppTheme.colors.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: emailLabel.implicitWidth + 24
                implicitHeight: emailLabel.implicitHeight + 12
                radius: 8
                color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.12)
                Label {
                    id: emailLabel
                    anchors.centerIn: parent
                    text: root.email
                    font.weight: Font.DemiBold
                    color: AppTheme.colors.primary
                }
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.description
                color: AppTheme.colors.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            Rectangle {
                objectName: "otpError"
                visible: otp.errorMessage !== ""
                Layout.fillWidth: true
                implicitHeight: errorRow.implicitHeight + 16
                radius: 8
                color: AppTheme.colors.errorContainer
                RowLayout {
                    id: errorRow
                    anchors.fill: parent
                    anchors.margins: 8
                    Label {
                        text: "error_outline"
                        font.family: "Material Icons"
                        font.pixelSize: 20
                        color: AppTheme.colors.error
                    }
                    Label {
                        Layout.fillWidth: true
                        text: otp.errorMessage
                        wrapMode: Text.Wrap
                        color: AppTheme.colors.onErrorContainer
                    }
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 10
                Repeater {
                    id: boxes
                    model: 6
                    TextField {
                        id: box
                        required property int index
                        objectName: "otpBox" + index
                        implicitWidth: 45
                        implicitHeight: 55
                        horizontalAlignment: TextInput.AlignHCenter
                        inputMethodHints: Qt.ImhDigitsOnly
                        font.pixelSize: 24
                        font.weight: Font.Bold
                        font.letterSpacing: 2
                        color: AppTheme.colors.onSurface
                        text: otp.digits[index]
                        background: Rectangle {
                            radius: 8
                            color: AppTheme.colors.fieldFill
                            border.width: box.activeFocus ? 2 : 1
                            border.color: box.activeFocus ? AppTheme.colors.primary : AppTheme.colors.fieldBorder
                        }
                        onTextEdited: {
                            otp.edit(index, text)
                            text = otp.digits[index]
                        }
                        Connections {
                            target: otp
                            function onDigitsChanged() { box.text = otp.digits[box.index] }
                        }
                    }
                }
            }
            BusyButton {
                objectName: "verifyButton"
                text: qsTr("auth.verify.verifyBtn")
                busy: otp.busy
                onClicked: otp.verify()
            }
            BusyButton {
                objectName: "resendButton"
                outlined: true
                enabled: otp.resendCooldown < 1
                text: otp.resendButtonText
                onClicked: otp.resend()
            }
        }
    }

    Pane {
        id: successCard
        objectName: "otpSuccessCard"
        visible: otp.success
        width: parent.width
        padding: 32
        scale: 0
        background: Rectangle {
            radius: AppTheme.cardRadius
            color: AppTheme.colors.card
            border.color: AppTheme.colors.outlineVariant
        }
        NumberAnimation {
            id: successAnimation
            target: successCard
            property: "scale"
            from: 0
            to: 1
            duration: 800
            easing.type: Easing.OutElastic
        }
        ColumnLayout {
            width: parent.width
            spacing: 14
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 80
                height: 80
                radius: 40
                color: "#2E7D32"
                Label {
                    anchors.centerIn: parent
                    text: "check"
                    font.family: "Material Icons"
                    font.pixelSize: 48
                    color: "white"
                }
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("auth.verify.successTitle")
                font.pixelSize: 22
                font.weight: Font.Bold
                color: AppTheme.colors.onSurface
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("auth.verify.successDesc")
                color: AppTheme.colors.onSurfaceVariant
                wrapMode: Text.Wrap
            }
        }
    }
}
