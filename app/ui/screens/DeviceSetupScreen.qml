import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The screen of "/device-setup" in its least form: name and short name of
// this computer, then the dashboard.
Page {
    id: screen
    objectName: "deviceSetupScreen"
    background: Rectangle { color: AppTheme.colors.pageBackground }

    DeviceSetupState { id: setup }
    Component.onCompleted: setup.start()

    Connections {
        target: setup
        function onDeviceInfoChanged() {
            if (nameField.text.length === 0)
                nameField.text = setup.defaultName
            if (shortField.text.length === 0)
                shortField.text = setup.defaultShortName
        }
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        ColumnLayout {
            width: Math.min(500, parent.width - 48)
            x: (parent.width - width) / 2
            spacing: 14
            Item { implicitHeight: 32 }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 10
                BrandLogo { size: 48 }
                Label { text: "Quorvel"; font.bold: true; font.pixelSize: 26; color: AppTheme.colors.onSurface }
            }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 80
                implicitHeight: 80
                radius: 40
                color: Qt.rgba(setup.selectedColor.r, setup.selectedColor.g, setup.selectedColor.b, 0.15)
                IconGlyph { anchors.centerIn: parent; name: setup.selectedIcon; size: 40; color: setup.selectedColor }
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("client_custom.device_setup.set_up_title")
                font.pixelSize: 22
                font.bold: true
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurface
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("client_custom.device_setup.set_up_desc")
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurfaceVariant
            }
            Label { text: qsTr("client_custom.device_setup.device_name"); font.weight: Font.DemiBold; color: AppTheme.colors.onSurface }
            TextField {
                id: nameField
                objectName: "deviceNameField"
                Layout.fillWidth: true
                maximumLength: 50
                placeholderText: qsTr("client_custom.device_setup.name_hint")
            }
            Label { text: qsTr("client_custom.device_setup.short_name"); font.weight: Font.DemiBold; color: AppTheme.colors.onSurface }
            Label {
                Layout.fillWidth: true
                text: qsTr("client_custom.device_setup.short_name_desc")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: AppTheme.colors.onSurfaceVariant
            }
            TextField {
                id: shortField
                objectName: "deviceShortNameField"
                Layout.fillWidth: true
                maximumLength: 5
                inputMethodHints: Qt.ImhUppercaseOnly
                validator: RegularExpressionValidator { regularExpression: /[A-Za-z0-9]{0,5}/ }
                placeholderText: qsTr("client_custom.device_setup.short_name_hint")
            }
            Button {
                objectName: "continueButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                enabled: !setup.isRegistering
                highlighted: true
                implicitHeight: 48
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    BusyIndicator { visible: setup.isRegistering; running: visible; implicitWidth: 22; implicitHeight: 22 }
                    IconGlyph { visible: !setup.isRegistering; name: "check"; size: 18; color: "white" }
                    Label {
                        text: setup.isRegistering ? qsTr("client_custom.device_setup.setting_up") : qsTr("client_custom.device_setup.continue")
                        color: "white"
                        font.weight: Font.DemiBold
                    }
                    Item { Layout.fillWidth: true }
                }
                onClicked: setup.registerDevice(nameField.text, shortField.text)
            }
            Item { implicitHeight: 32 }
        }
    }
}
