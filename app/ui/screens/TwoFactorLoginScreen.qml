import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The authenticator code after a sign-in on a computer the account has not
// registered.
Page {
    id: page
    objectName: "twoFactorLoginScreen"
    property string email

    TwoFactorLoginController {
        id: tfa
        email: page.email
    }
    Component.onCompleted: tfa.start()

    background: Rectangle { color: AppTheme.colors.pageBackground }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroller.availableWidth - 48, 400)
            x: (scroller.availableWidth - width) / 2
            spacing: 16

            Item { Layout.preferredHeight: 40 }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("client_custom.two_factor.title")
                font.pixelSize: 28
                font.weight: Font.Bold
                color: AppTheme.colors.onSurface
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("client_custom.two_factor.subtitle")
                color: AppTheme.colors.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 48
                radius: 10
                color: "transparent"
                border.color: AppTheme.colors.outlineVariant
                RowLayout {
                    anchors.centerIn: parent
                    spacing: 8
                    Label { text: "mail_outline"; font.family: "Material Icons"; font.pixelSize: 20; color: AppTheme.colors.primary }
                    Label { text: page.email; color: AppTheme.colors.onSurface }
                }
            }
            Rectangle {
                objectName: "twoFactorError"
                visible: tfa.errorMessage !== ""
                Layout.fillWidth: true
                implicitHeight: errRow.implicitHeight + 20
                radius: 10
                color: "#FFEBEE"
                border.color: "#EF9A9A"
                RowLayout {
                    id: errRow
                    anchors.fill: parent
                    anchors.margins: 10
                    Label { text: "error_outline"; font.family: "Material Icons"; font.pixelSize: 20; color: "#C62828" }
                    Label {
                        Layout.fillWidth: true
                        text: tfa.errorMessage !== "" ? qsTr(tfa.errorMessage) : ""
                        color: "#B71C1C"
                        wrapMode: Text.Wrap
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    text: qsTr("client_custom.two_factor.code_label")
                    color: AppTheme.colors.onSurface
                    font.weight: Font.Medium
                }
                TextField {
                    id: codeField
                    objectName: "codeField"
                    Layout.fillWidth: true
                    placeholderText: "000000"
                    maximumLength: 6
                    inputMethodHints: Qt.ImhDigitsOnly
                    horizontalAlignment: TextInput.AlignHCenter
                    font.pixelSize: 26
                    font.weight: Font.Bold
                    font.letterSpacing: 8
                    leftPadding: 44
                    color: AppTheme.colors.onSurface
                    text: tfa.code
                    onTextEdited: tfa.code = text
                    Label {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: "security"
                        font.family: "Material Icons"
                        font.pixelSize: 22
                        color: AppTheme.colors.onSurfaceVariant
                    }
                    Component.onCompleted: forceActiveFocus()
                }
                Label {
                    visible: tfa.codeError !== ""
                    text: tfa.codeError !== "" ? qsTr(tfa.codeError) : ""
                    color: AppTheme.colors.error
                    font.pixelSize: 12
                }
            }
            BusyButton {
                objectName: "verifyButton"
                text: qsTr("client_custom.two_factor.verify_btn")
                busy: tfa.busy
                onClicked: tfa.verify()
            }
            Button {
                objectName: "backButton"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                enabled: !tfa.busy
                font.capitalization: Font.MixedCase
                text: qsTr("client_custom.two_factor.back_to_login")
                onClicked: tfa.backToLogin()
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: helpColumn.implicitHeight + 24
                radius: 10
                color: "transparent"
                border.color: AppTheme.colors.outlineVariant
                ColumnLayout {
                    id: helpColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 6
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        Label { text: "info_outline"; font.family: "Material Icons"; font.pixelSize: 20; color: AppTheme.colors.primary }
                        Label { text: qsTr("client_custom.two_factor.trouble_title"); font.weight: Font.DemiBold; color: AppTheme.colors.onSurface }
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("client_custom.two_factor.trouble_desc")
                        color: AppTheme.colors.onSurfaceVariant
                        wrapMode: Text.Wrap
                    }
                }
            }
            Item { Layout.preferredHeight: 24 }
        }
    }
}
