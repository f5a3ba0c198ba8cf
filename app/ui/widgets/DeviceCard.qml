import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// One device on the devices page, in its own colour: pictogram tile, name
// with short name and "current" chip, type and OS, the notifications chip
// and the card menu. Names come from the network: plain text only.
Rectangle {
    id: card
    property var device: ({})
    property bool compact: false
    readonly property color accent: device.color !== undefined ? device.color : AppTheme.colors.primary
    signal toggleNotifications()
    signal action(string choice)

    objectName: "deviceCard_" + (device.id || "")
    implicitHeight: content.implicitHeight + (compact ? 24 : 32)
    radius: AppTheme.cardRadius
    color: AppTheme.colors.card
    border.width: device.isCurrent ? (compact ? 1.5 : 2) : (compact ? 0.5 : 1)
    border.color: device.isCurrent ? accent : Qt.rgba(accent.r, accent.g, accent.b, 0.2)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: card.compact ? 12 : 16
        spacing: card.compact ? 12 : 16

        Item {
            implicitWidth: card.compact ? 44 : 52
            implicitHeight: implicitWidth
            Layout.alignment: Qt.AlignTop
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.15)
                IconGlyph {
                    anchors.centerIn: parent
                    name: card.device.icon || "devices"
                    size: card.compact ? 24 : 28
                    color: card.accent
                }
            }
            Rectangle {
                objectName: "currentBadge"
                visible: card.device.isCurrent === true
                width: 18
                height: 18
                radius: 9
                x: parent.width - width / 2 - 2
                y: -width / 2 + 2
                color: AppTheme.colors.primary
                border.color: AppTheme.colors.card
                border.width: 2
                IconGlyph { anchors.centerIn: parent; name: "check"; size: 12; color: "white" }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            // Name, short-name badge and "current" chip on one line; the
            // name gives way (elided) when they do not fit.
            Item {
                id: nameRow
                Layout.fillWidth: true
                implicitHeight: nameLine.implicitHeight
                Row {
                    id: nameLine
                    // Anchored so that right to left it starts at the tile,
                    // not at the card's far edge; the Row mirrors its order.
                    anchors.left: parent.left
                    spacing: 8
                    Label {
                        objectName: "deviceName"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(0, Math.min(implicitWidth, nameRow.width
                                                    - (shortBadge.visible ? shortBadge.width + 8 : 0)
                                                    - (currentChipItem.visible ? currentChipItem.width + 8 : 0)))
                        text: card.device.name || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.bold: true
                        font.pixelSize: card.compact ? 15 : 16
                        color: AppTheme.colors.onSurface
                    }
                    Rectangle {
                        id: shortBadge
                        objectName: "shortNameBadge"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !!card.device.short_name
                        width: shortLabel.implicitWidth + 12
                        height: shortLabel.implicitHeight + 4
                        radius: 4
                        color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.15)
                        Label {
                            id: shortLabel
                            anchors.centerIn: parent
                            text: (card.device.short_name || "").toUpperCase()
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.bold: true
                            color: card.accent
                        }
                    }
                    Rectangle {
                        id: currentChipItem
                        objectName: "currentChip"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: card.device.isCurrent === true
                        width: currentLabel.implicitWidth + 14
                        height: currentLabel.implicitHeight + 4
                        radius: 10
                        color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.12)
                        Label {
                            id: currentLabel
                            anchors.centerIn: parent
                            text: qsTr("devices.current")
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: AppTheme.colors.primary
                        }
                    }
                }
            }
            Label {
                objectName: "deviceTypeLine"
                Layout.fillWidth: true
                text: (card.device.type || "") + " • " + (card.device.os || "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                color: AppTheme.colors.onSurfaceVariant
            }
            AbstractButton {
                objectName: "notificationsChip"
                implicitWidth: chipRow.implicitWidth + 16
                implicitHeight: chipRow.implicitHeight + 8
                onClicked: card.toggleNotifications()
                background: Rectangle {
                    radius: 14
                    color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, card.device.push_enabled ? 0.15 : 0.06)
                    border.color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.4)
                }
                contentItem: RowLayout {
                    id: chipRow
                    spacing: 6
                    IconGlyph {
                        name: card.device.push_enabled ? "notifications_active" : "notifications_off"
                        size: 16
                        color: card.accent
                    }
                    Label {
                        objectName: "notificationsChipText"
                        text: card.device.push_enabled ? qsTr("devices.notifications_on") : qsTr("devices.notifications_off")
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: card.accent
                    }
                }
            }
        }

        ToolButton {
            objectName: "deviceMenuButton"
            Layout.alignment: Qt.AlignTop
            contentItem: IconGlyph { name: "more_vert"; size: 22; color: AppTheme.colors.onSurfaceVariant }
            onClicked: menu.open()
            Menu {
                id: menu
                objectName: "deviceMenu"
                y: parent.height
                MenuItem {
                    objectName: "deviceMenuSettings"
                    contentItem: RowLayout {
                        spacing: 10
                        IconGlyph { name: "settings"; size: 20; color: AppTheme.colors.onSurface }
                        Label { text: qsTr("devices.settings"); color: AppTheme.colors.onSurface; Layout.fillWidth: true }
                    }
                    onTriggered: card.action("settings")
                }
                MenuItem {
                    objectName: "deviceMenuRemove"
                    contentItem: RowLayout {
                        spacing: 10
                        IconGlyph { name: "delete_outline"; size: 20; color: AppTheme.colors.error }
                        Label { text: qsTr("devices.remove"); color: AppTheme.colors.error; Layout.fillWidth: true }
                    }
                    onTriggered: card.action("remove")
                }
            }
        }
    }
}
