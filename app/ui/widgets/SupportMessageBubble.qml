import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// One entry of a ticket's conversation: avatar, name and time, the bubble
// with the plain text, and its attachment blocks. Own entries stand at the
// start, the support team's at the end.
Item {
    id: bubble
    property var entry: ({})
    property var chat
    signal previewRequested(string address)
    readonly property bool own: entry.role === "own"
    readonly property var files: entry.files || []
    readonly property var legacyFiles: entry.legacyFiles || []

    implicitHeight: row.implicitHeight

    RowLayout {
        id: row
        width: parent.width
        spacing: 10
        // Own entries at the start; the window's mirroring flips both in right-to-left.
        layoutDirection: bubble.own ? Qt.LeftToRight : Qt.RightToLeft

        Rectangle {
            Layout.alignment: Qt.AlignTop
            width: 36; height: 36; radius: 18
            color: bubble.own ? "#10B981" : "#3B82F6"
            Label {
                anchors.centerIn: parent
                text: bubble.entry.initials || ""
                textFormat: Text.PlainText
                color: "white"; font.weight: Font.Bold; font.pixelSize: 13
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: Math.max(200, bubble.width * 0.75)
            spacing: 4
            RowLayout {
                Layout.alignment: bubble.own ? Qt.AlignLeft : Qt.AlignRight
                spacing: 8
                Label {
                    objectName: "senderName"
                    text: bubble.entry.senderName || ""
                    textFormat: Text.PlainText
                    font.weight: Font.Bold
                    color: AppTheme.colors.textMain
                }
                Label { text: bubble.entry.timeText || ""; font.pixelSize: 11; color: AppTheme.colors.textMuted }
            }
            Rectangle {
                Layout.alignment: bubble.own ? Qt.AlignLeft : Qt.AlignRight
                implicitWidth: Math.min(Math.max(body.implicitWidth, 40) + 24, bubble.width * 0.75)
                implicitHeight: Math.max(body.implicitHeight, 16) + 20
                radius: 14
                color: bubble.own ? AppTheme.colors.primary
                                  : Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.1)
                Label {
                    id: body
                    objectName: "messageText"
                    anchors.fill: parent
                    anchors.margins: 10
                    text: bubble.entry.text || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: bubble.own ? AppTheme.colors.onPrimary : AppTheme.colors.textMain
                }
            }
            Repeater {
                model: [bubble.files, bubble.legacyFiles]
                delegate: ColumnLayout {
                    readonly property var addresses: modelData
                    visible: addresses.length > 0
                    Layout.alignment: bubble.own ? Qt.AlignLeft : Qt.AlignRight
                    spacing: 4
                    Label {
                        objectName: "attachmentBlockTitle"
                        text: addresses.length === 1 ? "1 Attachment" : addresses.length + " Attachments"
                        font.pixelSize: 12
                        color: AppTheme.colors.textMuted
                    }
                    Flow {
                        Layout.preferredWidth: Math.min(bubble.width * 0.75, 560)
                        spacing: 8
                        Repeater {
                            model: addresses
                            delegate: SupportAttachmentView {
                                address: modelData
                                own: bubble.own
                                chat: bubble.chat
                                onPreviewRequested: (address) => bubble.previewRequested(address)
                            }
                        }
                    }
                }
            }
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 0 }
    }
}
