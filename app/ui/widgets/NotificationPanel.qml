import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The list of account notifications under the bell, at the top right of
// the window; a click on an unread row marks it read.
Popup {
    id: panel
    objectName: "notificationPanel"
    property var headerState
    property bool compact: false
    property var rows: []

    parent: Overlay.overlay
    modal: true
    // Takes the keyboard, so Escape closes it.
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: compact ? (parent ? parent.width - 24 : 320) : 320
    // Under the bell, which a right-to-left header puts on the left.
    x: parent ? (compact ? 12 : Localization.rightToLeft ? 20 : parent.width - width - 20) : 0
    y: compact ? 70 : 85
    height: Math.min(480, implicitHeight)
    padding: 0
    // The overlay sits outside the root view's theme.
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.2) }

    function redraw() { rows = headerState ? headerState.panelRows(AppTheme.colors.primary) : [] }
    onAboutToShow: redraw()
    Connections {
        target: panel.headerState
        function onNotificationsChanged() { if (panel.opened) panel.redraw() }
    }

    background: Rectangle {
        radius: 12
        color: AppTheme.colors.dialog
        border.width: 1
        border.color: AppTheme.colors.outline
    }

    contentItem: ColumnLayout {
        spacing: 0
        // The overlay does not inherit the root view's writing direction.
        LayoutMirroring.enabled: Localization.rightToLeft
        LayoutMirroring.childrenInherit: true
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 14
            spacing: 8
            Label {
                text: "Notifications"
                font.pixelSize: 16
                font.bold: true
                color: AppTheme.colors.onSurface
            }
            Rectangle {
                visible: panel.headerState && panel.headerState.unreadCount >= 1
                implicitHeight: 20
                implicitWidth: Math.max(20, pill.implicitWidth + 12)
                radius: 10
                color: AppTheme.colors.primary
                Label {
                    id: pill
                    anchors.centerIn: parent
                    text: panel.headerState ? panel.headerState.unreadCount : ""
                    color: "white"
                    font.pixelSize: 11
                    font.bold: true
                }
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "closePanelButton"
                font.family: "Material Icons"
                font.capitalization: Font.MixedCase
                font.pixelSize: 20
                text: "close"
                onClicked: panel.close()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.colors.outline }

        ColumnLayout {
            objectName: "emptyState"
            visible: panel.rows.length === 0
            Layout.fillWidth: true
            Layout.topMargin: 32
            Layout.bottomMargin: 32
            spacing: 8
            IconGlyph {
                Layout.alignment: Qt.AlignHCenter
                name: "notifications_off"
                size: 40
                color: AppTheme.colors.onSurfaceVariant
            }
            Label {
                objectName: "emptyText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "No notifications"
                color: AppTheme.colors.onSurfaceVariant
            }
        }

        ListView {
            id: list
            objectName: "notificationList"
            visible: panel.rows.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: contentHeight
            clip: true
            model: panel.rows
            boundsBehavior: Flickable.StopAtBounds
            delegate: Item {
                id: row
                required property var modelData
                required property int index
                width: ListView.view.width
                implicitHeight: rowLayout.implicitHeight + 24
                Rectangle {
                    visible: row.index > 0
                    anchors { left: parent.left; right: parent.right; top: parent.top }
                    height: 1
                    color: AppTheme.colors.outlineVariant
                }
                RowLayout {
                    id: rowLayout
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 14; rightMargin: 14 }
                    spacing: 12
                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        implicitWidth: 36
                        implicitHeight: 36
                        radius: 8
                        color: Qt.rgba(row.modelData.rowColor.r, row.modelData.rowColor.g, row.modelData.rowColor.b, 0.1)
                        IconGlyph { anchors.centerIn: parent; name: row.modelData.glyph; size: 18; color: row.modelData.rowColor }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Label {
                                Layout.fillWidth: true
                                text: row.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.weight: row.modelData.read ? Font.Normal : Font.DemiBold
                                color: AppTheme.colors.onSurface
                            }
                            Rectangle {
                                visible: !row.modelData.read
                                implicitWidth: 6
                                implicitHeight: 6
                                radius: 3
                                color: row.modelData.rowColor
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.modelData.message
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: AppTheme.colors.onSurfaceVariant
                        }
                        Label {
                            visible: text.length > 0
                            text: row.modelData.age
                            font.pixelSize: 11
                            opacity: 0.6
                            color: AppTheme.colors.onSurface
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: row.modelData.read ? Qt.ArrowCursor : Qt.PointingHandCursor
                    onClicked: {
                        if (!row.modelData.read)
                            panel.headerState.markAsRead(row.modelData.id)
                    }
                }
            }
        }
    }
}
