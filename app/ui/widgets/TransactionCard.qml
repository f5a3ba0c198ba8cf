import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// One transfer of the history list. `card` is TransactionsScreenState's
// card map; every text in it may come from another user and is plain text.
Frame {
    id: root
    property var card: ({})
    property color statusColor: AppTheme.colors.onSurfaceVariant
    signal openRequested()
    opacity: card.expired ? 0.6 : 1.0
    // Two children (the click area and the column): the frame cannot take
    // its size from a single content item.
    contentWidth: body.implicitWidth
    contentHeight: body.implicitHeight

    MouseArea {
        anchors.fill: parent
        enabled: !root.card.expired
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.openRequested()
    }

    ColumnLayout {
        id: body
        anchors.fill: parent
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            IconGlyph { name: "devices"; color: "#2563EB"; size: 20 }
            ColumnLayout {
                spacing: 0
                Label { text: qsTr("dashboard.device_transfer"); font.bold: true; color: "#2563EB" }
                Label {
                    objectName: "cardType"
                    textFormat: Text.PlainText
                    // The row keeps the English kind (search and filters read
                    // it); the card shows it in the reader's language.
                    text: root.card.type === "File Transfer" ? qsTr("dashboard.file_transfer")
                          : root.card.type === "Text Transfer" ? qsTr("dashboard.text_transfer") : (root.card.type || "")
                    color: AppTheme.colors.onSurfaceVariant
                    horizontalAlignment: Text.AlignLeft
                }
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "statusChip"
                radius: 10
                color: Qt.rgba(root.statusColor.r, root.statusColor.g, root.statusColor.b, 0.1)
                border.color: Qt.rgba(root.statusColor.r, root.statusColor.g, root.statusColor.b, 0.3)
                implicitWidth: statusLabel.implicitWidth + 16
                implicitHeight: statusLabel.implicitHeight + 6
                Label {
                    id: statusLabel
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    // The known states in the reader's language; anything else as it came.
                    text: ["Completed", "Pending", "Declined", "Expired"].indexOf(root.card.status) >= 0
                          ? qsTr("dashboard." + root.card.status.toLowerCase()) : (root.card.status || "")
                    font.bold: true
                    color: root.statusColor
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            IconGlyph {
                id: directionArrow
                name: "send"; size: 16; color: AppTheme.colors.onSurfaceVariant
                // The arrow points the way the text runs.
                transform: Scale {
                    origin.x: directionArrow.width / 2
                    xScale: Qt.application.layoutDirection === Qt.RightToLeft ? -1 : 1
                }
            }
            // Start-aligned: the alignment then turns with the page, so a
            // Latin name stays by its icon on a right-to-left page.
            Label {
                objectName: "cardDestination"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                elide: Text.ElideRight
                // Likewise the direction word before the device names.
                text: {
                    const destination = root.card.destination || ""
                    return destination.startsWith("To: ")
                            ? qsTr("transaction_details.to") + ": " + destination.substring(4) : destination
                }
            }
        }
        Repeater {
            model: root.card.preview
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                IconGlyph { name: modelData.file ? "insert_drive_file" : "notes"; size: 16; color: AppTheme.colors.onSurfaceVariant }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: modelData.text
                }
            }
        }
        RowLayout {
            visible: root.card.more === true
            IconGlyph { name: "more_horiz"; size: 16; color: AppTheme.colors.onSurfaceVariant }
            Label { text: "…" }
        }
        Label {
            Layout.alignment: Qt.AlignRight
            textFormat: Text.PlainText
            text: root.card.when
            color: AppTheme.colors.onSurfaceVariant
        }
        Rectangle {
            objectName: "expiredBanner"
            Layout.fillWidth: true
            visible: root.card.expired === true
            radius: 6
            color: Qt.rgba(1, 0, 0, 0.1)
            implicitHeight: expiredRow.implicitHeight + 8
            RowLayout {
                id: expiredRow
                anchors.fill: parent
                anchors.margins: 4
                IconGlyph { name: "schedule"; size: 16; color: "red" }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    color: "red"
                    text: qsTr("transaction_details.transfer_expired")
                }
            }
        }
    }
}
