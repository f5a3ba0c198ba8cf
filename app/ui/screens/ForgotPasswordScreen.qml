import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Password reset: the request form, then the note that the mail is on its way.
Page {
    id: page
    objectName: "forgotPasswordScreen"

    ForgotPasswordController { id: forgot }

    background: Rectangle { color: AppTheme.colors.pageBackground }

    // The bar: no title, no shadow, only the way back.
    ToolButton {
        id: backButton
        objectName: "backButton"
        z: 1
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 4
        text: "arrow_back"
        font.family: "Material Icons"
        font.pixelSize: 24
        font.capitalization: Font.MixedCase
        onClicked: forgot.close()
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        anchors.topMargin: backButton.height + 8
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroller.availableWidth - 48, 446)
            x: (scroller.availableWidth - width) / 2
            spacing: 16

            Item { Layout.preferredHeight: 24 }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: forgot.sent ? qsTr("auth.forgot.checkEmail") : qsTr("auth.forgot.title")
                font.pixelSize: 28
                font.weight: Font.Bold
                color: AppTheme.colors.onSurface
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: forgot.sent ? qsTr("auth.forgot.emailSentDesc") : qsTr("auth.forgot.introDesc")
                color: AppTheme.colors.onSurfaceVariant
                wrapMode: Text.Wrap
            }

            AuthTextField {
                objectName: "emailField"
                visible: !forgot.sent
                Layout.fillWidth: true
                caption: qsTr("auth.login.yourEmail")
                hint: qsTr("auth.forgot.enterEmailHint")
                icon: "email"
                inputHints: Qt.ImhEmailCharactersOnly
                text: forgot.email
                errorText: forgot.emailError !== "" ? qsTr(forgot.emailError) : ""
                onEdited: (value) => forgot.email = value
                field.onAccepted: forgot.handleResetPassword()
            }
            BusyButton {
                objectName: "sendButton"
                visible: !forgot.sent
                text: qsTr("auth.forgot.sendLinkBtn")
                busy: forgot.busy
                onClicked: forgot.handleResetPassword()
            }

            Rectangle {
                visible: forgot.sent
                Layout.fillWidth: true
                implicitHeight: sentColumn.implicitHeight + 32
                radius: 12
                color: AppTheme.colors.primaryContainer
                ColumnLayout {
                    id: sentColumn
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 8
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "mark_email_read"
                        font.family: "Material Icons"
                        font.pixelSize: 48
                        color: AppTheme.colors.primary
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("auth.forgot.successTitle")
                        font.weight: Font.Bold
                        color: AppTheme.colors.onPrimaryContainer
                        wrapMode: Text.Wrap
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("auth.forgot.successDesc")
                        color: AppTheme.colors.onPrimaryContainer
                        wrapMode: Text.Wrap
                    }
                }
            }
            BusyButton {
                objectName: "sendAnotherButton"
                visible: forgot.sent
                outlined: true
                text: qsTr("auth.forgot.sendAnotherBtn")
                onClicked: forgot.sendAnother()
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                Label {
                    text: qsTr("auth.forgot.rememberPass")
                    color: AppTheme.colors.onSurfaceVariant
                }
                Label {
                    objectName: "backToLoginLink"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("auth.forgot.backToLogin")
                    color: AppTheme.colors.primary
                    font.weight: Font.DemiBold
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: forgot.close()
                    }
                }
            }
        }
    }
}
