import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Dashboard page 1: the account's devices. Every visit starts afresh with
// the entrance, an empty search and a load.
Page {
    id: screen
    objectName: "devicesScreen"
    readonly property bool compact: Breakpoints.isCompact(width)
    readonly property alias devicesState: devices
    // 0 → 1 once, over 800 ms: the page fades in and every card rises into place.
    property real entrance: 0

    background: Rectangle { color: AppTheme.colors.pageBackground }

    DevicesScreenState { id: devices }
    Component.onCompleted: { devices.start(); entranceAnimation.start() }
    NumberAnimation {
        id: entranceAnimation
        target: screen
        property: "entrance"
        from: 0
        to: 1
        duration: 800
        easing.type: Easing.OutCubic
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        opacity: screen.entrance
        transform: Translate { y: (1 - screen.entrance) * scroll.height / 10 }

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 16

            Item { implicitHeight: screen.compact ? 4 : 12 }

            // Quick actions.
            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: screen.compact ? 12 : 24
                Layout.rightMargin: screen.compact ? 12 : 24
                implicitHeight: actions.implicitHeight + 32
                radius: AppTheme.cardRadius
                color: AppTheme.colors.card
                border.color: AppTheme.colors.outline
                RowLayout {
                    id: actions
                    anchors.fill: parent
                    anchors.margins: 16
                    Button {
                        objectName: "addDeviceButton"
                        flat: true
                        onClicked: devices.showAddDeviceDialog()
                        contentItem: RowLayout {
                            spacing: 8
                            IconGlyph { name: "add"; color: AppTheme.colors.primary; size: 20 }
                            Label { text: qsTr("devices.add_device"); color: AppTheme.colors.primary; font.weight: Font.DemiBold }
                        }
                        background: Rectangle {
                            implicitHeight: 40
                            radius: 8
                            color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.1)
                            border.color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.3)
                        }
                    }
                    Item { Layout.fillWidth: true }
                }
            }

            // Devices section.
            BusyIndicator {
                objectName: "devicesLoading"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 32
                visible: devices.isLoading
                running: visible
            }

            GridLayout {
                objectName: "devicesHeader"
                visible: !devices.isLoading
                Layout.fillWidth: true
                Layout.leftMargin: screen.compact ? 12 : 24
                Layout.rightMargin: screen.compact ? 12 : 24
                columns: screen.compact ? 2 : 3
                rowSpacing: 8
                columnSpacing: 12
                Label {
                    Layout.columnSpan: screen.compact ? 2 : 1
                    Layout.fillWidth: true
                    text: qsTr("devices.connected_devices")
                    font.pixelSize: 20
                    font.bold: true
                    color: AppTheme.colors.onSurface
                }
                TextField {
                    id: searchField
                    objectName: "deviceSearchField"
                    Layout.fillWidth: screen.compact
                    Layout.preferredWidth: screen.compact ? -1 : 440
                    placeholderText: qsTr("devices.search_devices")
                    leftPadding: 40
                    rightPadding: clearButton.visible ? 40 : 12
                    text: devices.searchQuery
                    onTextEdited: devices.searchQuery = text
                    IconGlyph {
                        name: "search"
                        size: 20
                        color: AppTheme.colors.onSurfaceVariant
                        anchors.verticalCenter: parent.verticalCenter
                        x: searchField.mirrored ? parent.width - width - 12 : 12
                    }
                    ToolButton {
                        id: clearButton
                        objectName: "clearSearchButton"
                        visible: devices.searchQuery !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        x: searchField.mirrored ? 4 : parent.width - width - 4
                        ToolTip.visible: hovered
                        ToolTip.text: "Clear"
                        contentItem: IconGlyph { name: "clear"; size: 18; color: AppTheme.colors.onSurfaceVariant }
                        onClicked: devices.searchQuery = ""
                    }
                }
                ToolButton {
                    objectName: "reloadDevicesButton"
                    ToolTip.visible: hovered
                    ToolTip.text: "Reload devices"
                    contentItem: IconGlyph { name: "refresh"; size: 22; color: AppTheme.colors.primary }
                    onClicked: devices.reload()
                }
            }

            Rectangle {
                objectName: "noDevicesBox"
                visible: !devices.isLoading && devices.filteredDevices.length === 0
                Layout.fillWidth: true
                Layout.leftMargin: screen.compact ? 12 : 24
                Layout.rightMargin: screen.compact ? 12 : 24
                implicitHeight: 96
                radius: AppTheme.cardRadius
                color: "transparent"
                border.color: AppTheme.colors.outline
                Label {
                    anchors.centerIn: parent
                    text: qsTr("devices.no_devices")
                    color: AppTheme.colors.onSurfaceVariant
                }
            }

            Repeater {
                model: devices.isLoading ? [] : devices.filteredDevices
                delegate: DeviceCard {
                    required property var modelData
                    required property int index
                    device: modelData
                    compact: screen.compact
                    Layout.fillWidth: true
                    Layout.leftMargin: screen.compact ? 12 : 24
                    Layout.rightMargin: screen.compact ? 12 : 24
                    opacity: screen.entrance
                    transform: Translate { y: 50 * (1 - screen.entrance) * (index + 1) }
                    onToggleNotifications: devices.toggleDeviceNotifications(device.id)
                    onAction: (choice) => devices.handleDeviceAction(choice, device.id)
                }
            }

            Item { implicitHeight: 24 }
        }
    }
}
