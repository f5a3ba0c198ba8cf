import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// "Send n files to m devices?": answers true for send, false for cancel.
Item {
    id: dialog
    property string title
    property string text
    property string cancelLabel
    property string sendLabel
    signal answered(var value)
    signal closeRequested()
    implicitWidth: 400
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 16
        Label {
            Layout.fillWidth: true
            text: dialog.title
            font.bold: true
            font.pixelSize: 18
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurface
        }
        Label {
            objectName: "confirmationText"
            Layout.fillWidth: true
            text: dialog.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurfaceVariant
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            BusyButton {
                objectName: "cancelButton"
                outlined: true
                text: dialog.cancelLabel
                onClicked: dialog.answered(false)
            }
            BusyButton {
                objectName: "sendButton"
                text: dialog.sendLabel
                focus: true
                onClicked: dialog.answered(true)
            }
        }
    }
}
