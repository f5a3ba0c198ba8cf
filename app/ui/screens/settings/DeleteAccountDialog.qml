import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The word DELETE, the password and, with a second factor, the app's code.
Item {
    id: dialog
    objectName: "deleteAccountDialog"
    property bool narrow: false
    readonly property alias dialogState: state
    signal closeRequested()
    implicitWidth: narrow ? 380 : 520
    implicitHeight: column.implicitHeight

    DeleteAccountDialogState {
        id: state
        onCloseRequested: dialog.closeRequested()
    }
    Component.onCompleted: state.start()

    component Field: ColumnLayout {
        id: f
        property string label
        property string glyph
        property alias input: input
        property string hint
        property int echo: TextInput.Normal
        property int maxLength: 32767
        property int hints: Qt.ImhNone
        signal edited(string text)
        Layout.fillWidth: true
        spacing: 6
        Label { text: f.label; color: AppTheme.colors.onSurface; font.weight: Font.Medium }
        TextField {
            id: input
            Layout.fillWidth: true
            leftPadding: 40
            placeholderText: f.hint
            echoMode: f.echo
            maximumLength: f.maxLength
            inputMethodHints: f.hints
            onTextEdited: f.edited(text)
            IconGlyph {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: f.glyph
                size: 20
                color: AppTheme.colors.onSurfaceVariant
            }
        }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 16
        DangerDialogHeader {
            icon: "delete_forever"
            tint: AppTheme.colors.error
            title: qsTr("settings.delete_account")
            subtitle: qsTr("settings.delete_account_warning")
            onCloseClicked: dialog.closeRequested()
        }
        Field {
            objectName: "wordField"
            label: qsTr("settings.type_delete")
            glyph: "warning_amber"
            hint: "DELETE"
            hints: Qt.ImhUppercaseOnly
            onEdited: (text) => state.word = text
        }
        Field {
            objectName: "passwordField"
            label: qsTr("settings.password")
            glyph: "lock_outline"
            hint: qsTr("settings.current_password")
            echo: TextInput.Password
            onEdited: (text) => state.password = text
        }
        Field {
            objectName: "codeField"
            visible: state.showCodeField
            label: qsTr("settings.2fa_code")
            glyph: "verified_user"
            hint: "000000"
            maxLength: 6
            hints: Qt.ImhDigitsOnly
            onEdited: (text) => state.code = text
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Button {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                flat: true
                enabled: !state.busy
                text: qsTr("settings.cancel")
                onClicked: dialog.closeRequested()
            }
            Button {
                objectName: "deleteButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                enabled: state.deleteEnabled
                text: state.busy ? "" : qsTr("settings.delete_account")
                Material.background: AppTheme.colors.error
                Material.foreground: "white"
                onClicked: state.deleteAccount()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 18; height: 18
                    running: state.busy
                    visible: running
                    Material.accent: "white"
                }
            }
        }
    }
}
