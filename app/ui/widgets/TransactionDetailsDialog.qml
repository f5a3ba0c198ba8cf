import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The transfer details dialog: header with where it came from and went,
// the details, the files and texts, and how long the files stay. Layout
// only; TransactionDetailsDialogState derives every value from the record.
// Every value may come from another user and is shown as plain text.
Item {
    id: dialog
    objectName: "transactionDetails"
    property var transaction: ({})
    readonly property alias detailsState: details
    signal closeRequested()
    implicitWidth: 560
    implicitHeight: Math.min(700, Math.max(400, column.implicitHeight + 24))

    TransactionDetailsDialogState {
        id: details
        transaction: dialog.transaction
    }

    readonly property color kindColor: details.deviceTransfer ? "#2563EB" : "#16A34A"
    function statusColor(s) {
        if (s === "Completed") return "#22C55E"
        if (s === "Pending") return "orange"
        if (s === "Declined" || s === "Expired") return "#EF4444"
        return AppTheme.colors.onSurfaceVariant
    }
    function statusIcon(s) {
        if (s === "Completed") return "check_circle"
        if (s === "Pending" || s === "Expired") return "schedule"
        if (s === "Declined") return "cancel"
        return "help"
    }
    readonly property var lines: {
        const stored = dialog.transaction.content_lines
        const out = []
        if (Array.isArray(stored))
            for (const l of stored) { const t = String(l === undefined || l === null ? "" : l).trim(); if (t) out.push(t) }
        const text = dialog.transaction.text_payload
        if (out.length === 0 && typeof text === "string" && text !== "")
            out.push(text)
        return out
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            IconGlyph { name: "receipt"; color: AppTheme.colors.primary; size: 24 }
            Label {
                objectName: "transactionTitle"
                Layout.fillWidth: true
                text: qsTr("transaction_details.title")
                font.pixelSize: 18
                font.bold: true
                color: AppTheme.colors.onSurface
            }
            ToolButton {
                objectName: "closeDetails"
                font.family: "Material Icons"
                font.capitalization: Font.MixedCase
                font.pixelSize: 20
                text: "close"
                onClicked: dialog.closeRequested()
            }
        }

        Label {
            objectName: "detailsUnreadable"
            visible: !details.readable
            Layout.fillWidth: true
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: qsTr("transaction_details.error_displaying_dialog")
        }

        Flickable {
            visible: details.readable
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: column.implicitHeight
            clip: true
            ScrollBar.vertical: ScrollBar {}
            ColumnLayout {
                id: column
                width: parent.width
                spacing: 12

                Frame {
                    objectName: "headerCard"
                    Layout.fillWidth: true
                    ColumnLayout {
                        anchors.fill: parent
                        RowLayout {
                            Layout.fillWidth: true
                            IconGlyph { name: details.deviceTransfer ? "devices" : "people"; color: dialog.kindColor; size: 24 }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Label {
                                    text: details.deviceTransfer ? qsTr("transaction_details.device_transfer")
                                                                 : qsTr("transaction_details.friend_transfer")
                                    color: dialog.kindColor
                                    font.bold: true
                                }
                                Label { text: qsTr("transaction_details.file_transfer"); color: AppTheme.colors.onSurfaceVariant }
                            }
                            RowLayout {
                                objectName: "detailsStatus"
                                IconGlyph { name: dialog.statusIcon(details.status); size: 16; color: dialog.statusColor(details.status) }
                                Label {
                                    Layout.maximumWidth: 140
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                    color: dialog.statusColor(details.status)
                                    font.bold: true
                                    text: qsTr("dashboard." + details.status.toLowerCase().replace(/ /g, "_"))
                                }
                            }
                        }
                        GridLayout {
                            Layout.fillWidth: true
                            columns: 2
                            IconGlyph { name: "arrow_upward"; color: dialog.kindColor; size: 18 }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Label { text: qsTr("transaction_details.from"); color: AppTheme.colors.onSurfaceVariant }
                                Label { objectName: "fromValue"; Layout.fillWidth: true; wrapMode: Text.Wrap; textFormat: Text.PlainText; text: details.fromText }
                            }
                            IconGlyph { name: "arrow_downward"; color: dialog.kindColor; size: 18 }
                            RowLayout {
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Label { text: qsTr("transaction_details.to"); color: AppTheme.colors.onSurfaceVariant }
                                    Label { objectName: "toValue"; Layout.fillWidth: true; wrapMode: Text.Wrap; textFormat: Text.PlainText; text: details.toText }
                                }
                                Label {
                                    visible: details.recipients > 1
                                    color: dialog.kindColor
                                    text: qsTr("transaction_details.recipients").arg(details.recipients)
                                }
                            }
                        }
                        Label {
                            visible: details.status === "Declined" || details.status === "Expired"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            color: "#EF4444"
                            text: details.status === "Declined" ? qsTr("transaction_details.transfer_failed")
                                                                : qsTr("transaction_details.transfer_expired")
                        }
                    }
                }

                Frame {
                    objectName: "detailsCard"
                    Layout.fillWidth: true
                    GridLayout {
                        anchors.fill: parent
                        columns: 2
                        Repeater {
                            model: details.detailRows
                            delegate: Label {
                                required property var modelData
                                required property int index
                                Layout.row: index
                                Layout.column: 0
                                Layout.preferredWidth: 120
                                text: modelData.label
                                color: AppTheme.colors.onSurfaceVariant
                            }
                        }
                        Repeater {
                            model: details.detailRows
                            delegate: Label {
                                required property var modelData
                                required property int index
                                Layout.row: index
                                Layout.column: 1
                                Layout.fillWidth: true
                                wrapMode: Text.WrapAnywhere
                                textFormat: Text.PlainText
                                text: modelData.value
                            }
                        }
                    }
                }

                Frame {
                    objectName: "contentCard"
                    Layout.fillWidth: true
                    visible: dialog.lines.length > 0
                    ColumnLayout {
                        anchors.fill: parent
                        Repeater {
                            model: details.showAllItems ? dialog.lines : dialog.lines.slice(0, 5)
                            delegate: RowLayout {
                                required property string modelData
                                Layout.fillWidth: true
                                IconGlyph { name: "notes"; size: 16; color: AppTheme.colors.onSurfaceVariant }
                                Label {
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    textFormat: Text.PlainText
                                    text: modelData
                                }
                            }
                        }
                        Button {
                            objectName: "showAllItems"
                            visible: !details.showAllItems && dialog.lines.length > 5
                            flat: true
                            text: "+" + (dialog.lines.length - 5)
                            onClicked: details.showAllItems = true
                        }
                    }
                }

                Frame {
                    id: expirationCard
                    objectName: "expirationCard"
                    Layout.fillWidth: true
                    readonly property color stateColor: details.expiryKind === "days" ? "#22C55E"
                                                        : details.expiryKind === "hours" ? "orange" : "#EF4444"
                    ColumnLayout {
                        anchors.fill: parent
                        Label { text: qsTr("transaction_details.file_expiration"); font.bold: true }
                        Label {
                            objectName: "expiryText"
                            text: details.expiryText
                            color: expirationCard.stateColor
                            font.bold: true
                        }
                        Label { text: qsTr("transaction_details.expires_at").arg(details.expiresAt); color: AppTheme.colors.onSurfaceVariant }
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            font.italic: true
                            text: qsTr("transaction_details.files_expire_after").arg(details.historyDays)
                        }
                    }
                }
            }
        }
    }
}
