import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Route "/email-confirmation": waits until the signed-in user's address is
// confirmed, then hands over to the gate.
Page {
    id: page
    objectName: "emailConfirmationScreen"
    property string email

    EmailConfirmationController {
        id: confirm
        email: page.email
        onConfirmedChanged: if (confirmed) successAnimation.restart()
    }
    Component.onCompleted: confirm.start()

    background: Rectangle {
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: confirm.confirmed ? "#43A047" : (AppTheme.dark ? "#1E1E1E" : "#ECEFF1") }
            GradientStop { position: 1; color: confirm.confirmed ? "#1B5E20" : (AppTheme.dark ? "#2C2C2C" : "#CFD8DC") }
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroller.availableWidth - 48, 400)
            x: (scroller.availableWidth - width) / 2
            spacing: 16

            Item { Layout.preferredHeight: 32 }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 10
                BrandLogo {
                    size: 48
                    color: confirm.confirmed ? "white" : "transparent"
                }
                Label {
                    text: "Quorvel"
                    font.pixelSize: 26
                    font.weight: Font.Bold
                    color: confirm.confirmed ? "white" : AppTheme.colors.onSurface
                }
            }
            Item {
                Layout.alignment: Qt.AlignHCenter
                width: 200
                height: 200
                Rectangle {
                    objectName: "waitingDisc"
                    anchors.centerIn: parent
                    visible: !confirm.confirmed
                    width: 140
                    height: 140
                    radius: 70
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.15) }
                        GradientStop { position: 0.5; color: AppTheme.colors.primary }
                        GradientStop { position: 1; color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.15) }
                    }
                    // Turns while the page waits: a twelfth of a turn at a
                    // time, a few steps a second.
                    rotation: 360 * turn.phase
                    DecorationClock {
                        id: turn
                        period: 3000
                        wanted: !confirm.confirmed
                    }
                    Label {
                        anchors.centerIn: parent
                        text: "markunread"
                        font.family: "Material Icons"
                        font.pixelSize: 56
                        color: "white"
                    }
                }
                Rectangle {
                    id: successDisc
                    anchors.centerIn: parent
                    visible: confirm.confirmed
                    width: 160
                    height: 160
                    radius: 80
                    color: "white"
                    scale: 0
                    Label {
                        anchors.centerIn: parent
                        text: "check"
                        font.family: "Material Icons"
                        font.pixelSize: 96
                        color: "#2E7D32"
                    }
                    NumberAnimation {
                        id: successAnimation
                        target: successDisc
                        property: "scale"
                        from: 0
                        to: 1
                        duration: 800
                        easing.type: Easing.OutElastic
                    }
                }
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: confirm.confirmed ? qsTr("client_custom.confirm_email.email_confirmed") : qsTr("client_custom.confirm_email.check_email")
                font.pixelSize: 26
                font.weight: Font.Bold
                color: confirm.confirmed ? "white" : AppTheme.colors.onSurface
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: confirm.confirmed ? qsTr("client_custom.confirm_email.confirmed_redirect") : qsTr("client_custom.confirm_email.sent_link")
                color: confirm.confirmed ? "white" : AppTheme.colors.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            Label {
                visible: !confirm.confirmed
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: page.email
                font.weight: Font.DemiBold
                color: AppTheme.colors.primary
            }
            Rectangle {
                visible: !confirm.confirmed
                Layout.fillWidth: true
                implicitHeight: infoRow.implicitHeight + 24
                radius: 10
                color: AppTheme.colors.surface
                border.color: AppTheme.colors.outlineVariant
                RowLayout {
                    id: infoRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10
                    Label {
                        text: "info_outline"
                        font.family: "Material Icons"
                        font.pixelSize: 22
                        color: AppTheme.colors.primary
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("client_custom.confirm_email.check_email_desc")
                        wrapMode: Text.Wrap
                        color: AppTheme.colors.onSurface
                    }
                }
            }
            BusyButton {
                objectName: "resendButton"
                visible: !confirm.confirmed
                glyph: "refresh"
                text: qsTr("client_custom.confirm_email.resend_email")
                busyText: qsTr("client_custom.confirm_email.sending")
                busy: confirm.resending
                onClicked: confirm.resendConfirmation()
            }
            Button {
                objectName: "backToSignIn"
                visible: !confirm.confirmed
                Layout.alignment: Qt.AlignHCenter
                flat: true
                font.capitalization: Font.MixedCase
                text: "\u2190  " + qsTr("auth.verify.backToSignIn")
                onClicked: confirm.backToSignIn()
            }
        }
    }
}
