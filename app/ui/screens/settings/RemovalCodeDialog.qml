import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The app's code before the authenticator factor is removed.
Item {
    id: dialog
    objectName: "removalCodeDialog"
    signal closeRequested()
    signal answered(var value)
    implicitWidth: 400
    implicitHeight: column.implicitHeight

    RemovalCodeState {
        id: state
        onAnswered: (code) => dialog.answered(code)
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 14
        DialogHeaderBand {
            icon: "shield"
            tint: AppTheme.colors.error
            title: qsTr("settings.disable_totp")
            subtitle: qsTr("settings.enter_code_confirm")
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: warnRow.implicitHeight + 20
            radius: 10
            color: Qt.rgba(0.96, 0.6, 0.1, 0.12)
            RowLayout {
                id: warnRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 10
                IconGlyph { name: "warning_amber"; size: 20; color: "#E08600" }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("settings.disabling_less_secure")
                    color: AppTheme.colors.onSurface
                }
            }
        }
        Label { text: qsTr("settings.enter_6_digit_code"); color: AppTheme.colors.onSurface; font.weight: Font.Medium }
        TextField {
            id: field
            objectName: "removalCodeField"
            Layout.fillWidth: true
            maximumLength: 6
            inputMethodHints: Qt.ImhDigitsOnly
            placeholderText: "000000"
            leftPadding: 40
            IconGlyph {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "shield"
                size: 20
                color: AppTheme.colors.onSurfaceVariant
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button { flat: true; text: qsTr("settings.cancel"); onClicked: dialog.closeRequested() }
            Button {
                objectName: "verifyDisableButton"
                text: qsTr("settings.verify_disable")
                Material.background: AppTheme.colors.error
                Material.foreground: "white"
                onClicked: state.submit(field.text)
            }
        }
    }
}
