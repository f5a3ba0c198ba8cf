import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

Item {
    id: dialog
    objectName: "signOutAllDialog"
    property bool narrow: false
    readonly property alias dialogState: state
    signal closeRequested()
    implicitWidth: narrow ? 380 : 520
    implicitHeight: column.implicitHeight

    SignOutAllDialogState {
        id: state
        onCloseRequested: dialog.closeRequested()
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 18
        DangerDialogHeader {
            icon: "logout"
            tint: "#E08600"
            title: qsTr("settings.sign_out_all")
            subtitle: qsTr("settings.sign_out_all_warning")
            onCloseClicked: dialog.closeRequested()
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
                objectName: "confirmButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                enabled: !state.busy
                text: state.busy ? "" : qsTr("settings.sign_out_all")
                Material.background: "#E08600"
                Material.foreground: "white"
                onClicked: state.confirm()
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
