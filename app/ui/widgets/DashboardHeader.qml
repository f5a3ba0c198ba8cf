import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The dashboard's top bar: the drawer's menu button in a compact window,
// the how-to-use chip, the bell with its badge and the user chip.
Rectangle {
    id: header
    property bool compact: false
    signal menuRequested()
    readonly property alias controller: headerState

    implicitHeight: compact ? 64 : 80
    color: AppTheme.dark ? AppTheme.colors.surface : "white"

    DashboardHeaderState { id: headerState }
    Component.onCompleted: headerState.start()

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: AppTheme.colors.outline
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8

        ToolButton {
            objectName: "openMenuButton"
            visible: header.compact
            font.family: "Material Icons"
            font.capitalization: Font.MixedCase
            font.pixelSize: 24
            text: "menu"
            ToolTip.visible: hovered
            ToolTip.text: "Open menu"
            onClicked: header.menuRequested()
        }
        Item { Layout.fillWidth: true }

        Rectangle {
            id: howToChip
            objectName: "howToUseChip"
            readonly property color tint: AppTheme.colors.primary
            implicitHeight: 36
            implicitWidth: howToRow.implicitWidth + 24
            radius: 18
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
            RowLayout {
                id: howToRow
                anchors.centerIn: parent
                spacing: 6
                IconGlyph { name: "help_outline"; size: 18; color: howToChip.tint }
                Label { text: qsTr("how_to_use.btn"); color: howToChip.tint; font.weight: Font.DemiBold; font.pixelSize: 13 }
            }
            MouseArea {
                id: howToArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: DialogHost.openDialog("qrc:/Quorvel/ui/widgets/HowToUseDialog.qml", {}, true)
            }
            ToolTip.visible: howToArea.containsMouse
            ToolTip.text: "How to use Quorvel"
        }

        ToolButton {
            id: bell
            objectName: "bellButton"
            implicitWidth: 44
            implicitHeight: 44
            contentItem: Item {
                IconGlyph {
                    anchors.centerIn: parent
                    name: "notifications_none"
                    size: header.compact ? 20 : 24
                    color: AppTheme.colors.onSurface
                }
                Rectangle {
                    objectName: "bellBadge"
                    visible: headerState.unreadCount > 0
                    anchors { top: parent.top; right: parent.right; topMargin: 2; rightMargin: 0 }
                    height: 18
                    width: Math.max(18, badgeLabel.implicitWidth + 8)
                    radius: 9
                    color: "#EF4444"
                    Label {
                        id: badgeLabel
                        anchors.centerIn: parent
                        text: headerState.badgeText
                        color: "white"
                        font.bold: true
                        font.pixelSize: 10
                    }
                }
            }
            onClicked: panel.open()
        }

        Rectangle {
            objectName: "userChip"
            readonly property color tint: AppTheme.colors.primary
            implicitHeight: 40
            implicitWidth: userRow.implicitWidth + (header.compact ? 4 : 20)
            radius: 20
            color: header.compact ? "transparent" : AppTheme.colors.surfaceContainerHighest
            RowLayout {
                id: userRow
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.leftMargin: header.compact ? 2 : 4
                spacing: 8
                Rectangle {
                    implicitWidth: 34
                    implicitHeight: 34
                    radius: 17
                    color: AppTheme.colors.primary
                    Label {
                        anchors.centerIn: parent
                        text: headerState.initials
                        color: AppTheme.colors.onPrimary
                        font.bold: true
                        font.pixelSize: 13
                    }
                }
                Label {
                    visible: !header.compact
                    objectName: "displayName"
                    text: headerState.displayName
                    textFormat: Text.PlainText
                    color: AppTheme.colors.onSurface
                    font.weight: Font.DemiBold
                    font.pixelSize: 14
                    Layout.maximumWidth: 200
                    elide: Text.ElideRight
                }
            }
        }
    }

    NotificationPanel {
        id: panel
        headerState: headerState
        compact: header.compact
    }
}
