import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Route "/auth": a progress circle while the gate decides where to go.
Page {
    id: page
    objectName: "authWrapper"

    AuthWrapperController {
        id: gate
        current: page.StackView.status === StackView.Active || page.StackView.status === StackView.Activating
                 || page.StackView.view === null
    }

    background: Rectangle { color: AppTheme.colors.pageBackground }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16
        visible: !gate.backendUnavailable

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: parent.visible
        }
        Label {
            objectName: "gateStatus"
            Layout.alignment: Qt.AlignHCenter
            visible: gate.statusKey !== ""
            text: gate.statusKey !== "" ? qsTr(gate.statusKey) : ""
            color: AppTheme.colors.onSurfaceVariant
        }
    }

    // The session service could not be set up: say so and offer a retry
    // instead of a progress circle that never ends.
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 16
        visible: gate.backendUnavailable

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "cloud_off"
            font.family: "Material Icons"
            font.pixelSize: 48
            color: AppTheme.colors.onSurfaceVariant
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("client_custom.auth_wrapper.session_unavailable")
            color: AppTheme.colors.onSurface
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("client_custom.auth_wrapper.retry")
            highlighted: true
            onClicked: gate.retry()
        }
    }

    Component.onCompleted: gate.start()
}
