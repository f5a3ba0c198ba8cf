import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// A friend request to an e-mail address. Sending closes the dialog; an
// address of blanks only does nothing.
Item {
    id: dialog
    objectName: "addFriendDialog"
    property QtObject screenState
    signal closeRequested()
    // Dialogs live in the overlay, outside the root view's accent.
    Material.accent: AppTheme.colors.primary
    implicitWidth: Math.min(440, Window.width > 0 ? Window.width - 64 : 440)
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 14
        Label {
            Layout.fillWidth: true
            text: qsTr("friends.add_friend")
            font.pixelSize: 18
            font.bold: true
            color: AppTheme.colors.onSurface
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("friends.enter_email")
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurfaceVariant
        }
        TextField {
            id: emailField
            objectName: "friendEmailField"
            Layout.fillWidth: true
            focus: true
            leftPadding: 40
            placeholderText: qsTr("friends.email_address")
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            onAccepted: dialog.screenState.sendInvitation(text, dialog)
            IconGlyph {
                name: "mail_outline"; size: 20; color: AppTheme.colors.onSurfaceVariant
                anchors.verticalCenter: parent.verticalCenter
                x: emailField.mirrored ? parent.width - width - 12 : 12
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                flat: true
                text: qsTr("devices.cancel")
                onClicked: dialog.closeRequested()
            }
            Button {
                objectName: "sendInvitationButton"
                highlighted: true
                text: qsTr("friends.send_invitation")
                onClicked: dialog.screenState.sendInvitation(emailField.text, dialog)
            }
        }
    }
}
