import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// One ticket in the support list: category strip, id with the unread dot,
// time ago, subject, description and the status, category and attachment chips.
ItemDelegate {
    id: card
    property var ticket: ({})
    property var listState
    readonly property string category: ticket.category ? ticket.category : "support"
    readonly property color categoryColor: listState.categoryColor(category)
    readonly property var files: ticket.attached_files || []

    padding: 0
    onClicked: listState.openTicket(ticket)

    background: Rectangle {
        radius: AppTheme.cardRadius
        color: card.hovered ? Qt.darker(AppTheme.colors.card, AppTheme.dark ? 0.9 : 1.02) : AppTheme.colors.card
        border.color: AppTheme.colors.outline
        clip: true
        Rectangle { width: parent.width; height: 4; radius: 2; color: card.categoryColor }
    }

    contentItem: ColumnLayout {
        spacing: 8
        Item { implicitHeight: 6 }
        RowLayout {
            Layout.leftMargin: 16; Layout.rightMargin: 16
            spacing: 10
            IconGlyph { name: listState.categoryIcon(card.category); color: card.categoryColor; size: 26 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    spacing: 6
                    Label {
                        text: qsTr("support_tickets.ticket_id").arg(String(card.ticket.id || "").substring(0, 8).toUpperCase())
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                        color: AppTheme.colors.textMain
                    }
                    Rectangle {
                        objectName: "unreadDot"
                        visible: (card.ticket.unread_count || 0) > 0
                        width: 8; height: 8; radius: 4
                        color: "#F44336"
                    }
                }
                Label {
                    text: listState.timeAgo(card.ticket.created_at || "")
                    font.pixelSize: 12
                    color: AppTheme.colors.textMuted
                }
            }
        }
        Label {
            Layout.fillWidth: true
            Layout.leftMargin: 16; Layout.rightMargin: 16
            text: card.ticket.subject || ""
            textFormat: Text.PlainText
            font.weight: Font.Bold; font.pixelSize: 16
            color: AppTheme.colors.textMain
            elide: Text.ElideRight
        }
        Label {
            Layout.fillWidth: true
            Layout.leftMargin: 16; Layout.rightMargin: 16
            text: card.ticket.description || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: AppTheme.colors.textMuted
        }
        Flow {
            Layout.fillWidth: true
            Layout.leftMargin: 16; Layout.rightMargin: 16; Layout.bottomMargin: 14
            spacing: 8
            SupportChip {
                dotColor: listState.statusColor(card.ticket.status || "")
                text: listState.statusName(card.ticket.status || "")
                tint: dotColor
            }
            SupportChip {
                icon: listState.categoryIcon(card.category)
                text: listState.categoryName(card.category)
                tint: card.categoryColor
            }
            SupportChip {
                objectName: "attachmentCount"
                visible: card.files.length > 0
                icon: "attach_file"
                text: String(card.files.length)
                tint: AppTheme.colors.onSurfaceVariant
            }
        }
    }
}
