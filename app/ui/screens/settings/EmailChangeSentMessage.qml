import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// Tells the user to open the confirmation mailed to the new address.
Item {
    id: dialog
    objectName: "emailChangeSentMessage"
    property string email
    signal closeRequested()
    implicitWidth: 400
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 14
        IconGlyph { Layout.alignment: Qt.AlignHCenter; name: "mark_email_read"; size: 48; color: "#E08600" }
        Label {
            objectName: "messageTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Check your new email"
            color: AppTheme.colors.onSurface
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: "We sent a confirmation to " + dialog.email + ". Open it and confirm to finish."
            color: AppTheme.colors.onSurfaceVariant
        }
        Button {
            Layout.fillWidth: true
            text: "Got it"
            Material.background: "#E08600"
            Material.foreground: "white"
            onClicked: dialog.closeRequested()
        }
    }
}
