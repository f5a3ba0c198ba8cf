import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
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
    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            IconGlyph { name: "receipt"; color: AppTheme.colors.primary; size: 24 }
            Label {
                objectName: "transactionTitle"
                Layout.fillWidth: true
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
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
                            // A layout grows no wider than its children allow: the
                            // labels fill, so the status stands at the row's end.
                            ColumnLayout {
                                objectName: "detailsKind"
                                Layout.fillWidth: true
                                spacing: 0
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignLeft
                                    elide: Text.ElideRight
                                    text: details.deviceTransfer ? qsTr("transaction_details.device_transfer")
                                                                 : qsTr("transaction_details.friend_transfer")
                                    color: dialog.kindColor
                                    font.bold: true
                                }
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignLeft
                                    elide: Text.ElideRight
                                    text: qsTr("transaction_details.file_transfer")
                                    color: AppTheme.colors.onSurfaceVariant
                                }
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
                                Label { objectName: "fromValue"; Layout.fillWidth: true; horizontalAlignment: Text.AlignLeft; wrapMode: Text.Wrap; textFormat: Text.PlainText; text: details.fromText }
                            }
                            IconGlyph { name: "arrow_downward"; color: dialog.kindColor; size: 18 }
                            RowLayout {
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Label { text: qsTr("transaction_details.to"); color: AppTheme.colors.onSurfaceVariant }
                                    Label { objectName: "toValue"; Layout.fillWidth: true; horizontalAlignment: Text.AlignLeft; wrapMode: Text.Wrap; textFormat: Text.PlainText; text: details.toText }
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
                            horizontalAlignment: Text.AlignLeft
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
                                horizontalAlignment: Text.AlignLeft
                                wrapMode: Text.Wrap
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
                                horizontalAlignment: Text.AlignLeft
                                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                textFormat: Text.PlainText
                                text: modelData.value
                            }
                        }
                    }
                }

                Frame {
                    id: filesCard
                    objectName: "filesCard"
                    Layout.fillWidth: true
                    readonly property var items: details.contentItems
                    readonly property var shownItems: details.showAllItems ? items : items.slice(0, 10)
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            IconGlyph { name: "folder"; color: dialog.kindColor; size: 20 }
                            Label {
                                Layout.fillWidth: true
                                text: qsTr("transaction_details.files_and_content")
                                color: dialog.kindColor
                                font.bold: true
                                elide: Text.ElideRight
                            }
                            // Download all: from two files on; a spinner pill while it runs.
                            Button {
                                objectName: "downloadAll"
                                visible: details.downloadAllNames.length >= 2
                                flat: true
                                padding: 6
                                enabled: !details.downloadingAll
                                onClicked: details.downloadAllFiles(details.downloadAllNames)
                                background: Rectangle {
                                    radius: height / 2
                                    color: Qt.rgba(dialog.kindColor.r, dialog.kindColor.g, dialog.kindColor.b, 0.12)
                                }
                                contentItem: RowLayout {
                                    spacing: 4
                                    BusyIndicator {
                                        visible: details.downloadingAll
                                        running: visible
                                        Layout.preferredWidth: 16
                                        Layout.preferredHeight: 16
                                    }
                                    IconGlyph { visible: !details.downloadingAll; name: "file_download"; color: dialog.kindColor; size: 16 }
                                    Label {
                                        objectName: "downloadAllLabel"
                                        color: dialog.kindColor
                                        font.bold: true
                                        text: details.downloadingAll ? qsTr("transaction_details.downloading")
                                                                     : qsTr("transaction_details.download_all_count").arg(details.downloadAllNames.length)
                                    }
                                }
                            }
                        }

                        // The transfer's text, with its own copy button. Rows of a
                        // wrapping text are anchored, not laid out: a row layout takes
                        // the text's height while the dialog is still settling its
                        // width and keeps it, so a line that wrapped only then stays
                        // in a box two lines tall, above its pictogram's centre.
                        Item {
                            objectName: "textRow"
                            visible: details.filesLayout === "text"
                            Layout.fillWidth: true
                            implicitWidth: textTile.implicitWidth + textPayload.implicitWidth + copyText.implicitWidth + 10
                            implicitHeight: Math.max(textTile.implicitHeight, textPayload.implicitHeight, copyText.implicitHeight)
                            Rectangle {
                                id: textTile
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                implicitWidth: 32; implicitHeight: 32; radius: 8
                                color: Qt.rgba(dialog.kindColor.r, dialog.kindColor.g, dialog.kindColor.b, 0.12)
                                IconGlyph { anchors.centerIn: parent; name: "text_fields"; color: dialog.kindColor; size: 18 }
                            }
                            Label {
                                id: textPayload
                                objectName: "textPayload"
                                anchors.left: textTile.right
                                anchors.right: copyText.left
                                anchors.margins: 5
                                anchors.verticalCenter: parent.verticalCenter
                                horizontalAlignment: Text.AlignLeft
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                                text: details.textPayload
                            }
                            ToolButton {
                                id: copyText
                                objectName: "copyTextPayload"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                Material.foreground: dialog.kindColor
                                implicitWidth: 40
                                implicitHeight: 40
                                font.family: "Material Icons"
                                font.capitalization: Font.MixedCase
                                font.pixelSize: 18
                                text: "content_copy"
                                ToolTip.visible: hovered
                                ToolTip.text: qsTr("client_custom.notifications.copy_text")
                                onClicked: details.copyText(details.textPayload)
                            }
                        }

                        Repeater {
                            model: details.filesLayout === "none" ? [] : filesCard.shownItems
                            // Anchored like the text row above, for the same reason.
                            delegate: Item {
                                id: itemRow
                                required property var modelData
                                objectName: "contentItem"
                                Layout.fillWidth: true
                                readonly property string kind: modelData.kind
                                implicitWidth: itemTile.implicitWidth + itemName.implicitWidth + itemAction.implicitWidth + 10
                                implicitHeight: Math.max(itemTile.implicitHeight, itemName.implicitHeight, itemAction.implicitHeight)
                                Rectangle {
                                    id: itemTile
                                    objectName: "itemTile"
                                    anchors.left: parent.left
                                    anchors.verticalCenter: parent.verticalCenter
                                    implicitWidth: 32; implicitHeight: 32; radius: 8
                                    color: Qt.rgba(dialog.kindColor.r, dialog.kindColor.g, dialog.kindColor.b, 0.12)
                                    IconGlyph {
                                        anchors.centerIn: parent
                                        name: itemRow.kind === "text" ? "text_fields" : itemRow.kind === "image" ? "image" : "attach_file"
                                        color: dialog.kindColor
                                        size: 18
                                    }
                                }
                                Label {
                                    id: itemName
                                    objectName: "itemName"
                                    anchors.left: itemTile.right
                                    anchors.right: itemAction.left
                                    anchors.margins: 5
                                    anchors.verticalCenter: parent.verticalCenter
                                    horizontalAlignment: Text.AlignLeft
                                    // Between words; inside one only when it alone is wider than the row.
                                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                    textFormat: Text.PlainText
                                    text: itemRow.modelData.text
                                }
                                ToolButton {
                                    id: itemAction
                                    objectName: "itemAction"
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    Material.foreground: dialog.kindColor
                                    implicitWidth: 40
                                    implicitHeight: 40
                                    font.family: "Material Icons"
                                    font.capitalization: Font.MixedCase
                                    font.pixelSize: 18
                                    text: itemRow.kind === "text" ? "content_copy" : itemRow.kind === "image" ? "save_alt" : "file_download"
                                    // The shared attached tool tip guesses rich text; a file
                                    // name is the sender's text and is never read as markup.
                                    ToolTip {
                                        id: actionTip
                                        objectName: "itemActionTip"
                                        visible: parent.hovered
                                        text: itemRow.kind === "text" ? qsTr("client_custom.notifications.copy_text")
                                            : itemRow.kind === "image" ? "Save image" : "Download " + itemRow.modelData.text
                                        contentItem: Text {
                                            text: actionTip.text
                                            textFormat: Text.PlainText
                                            font: actionTip.font
                                            wrapMode: Text.Wrap
                                            color: actionTip.Material.foreground
                                        }
                                    }
                                    onClicked: {
                                        if (itemRow.kind === "text")
                                            details.copyText(itemRow.modelData.text)
                                        else if (itemRow.kind === "image")
                                            details.saveImage(itemRow.modelData.text)
                                        else
                                            details.downloadFile(itemRow.modelData.text)
                                    }
                                }
                            }
                        }
                        Label {
                            objectName: "moreItems"
                            visible: details.filesLayout !== "none" && !details.showAllItems && filesCard.items.length > 10
                            text: qsTr("transaction_details.more_items").arg(filesCard.items.length - 10)
                            color: AppTheme.colors.primary
                            font.underline: true
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: details.showAllItems = true
                            }
                        }
                        Label {
                            objectName: "noContent"
                            visible: details.filesLayout === "none"
                            text: qsTr("transaction_details.no_content")
                            // Arabic script has no slanted form: the fonts fall
                            // back to empty boxes, so only left-to-right texts slant.
                            font.italic: !Localization.rightToLeft
                            color: AppTheme.colors.onSurfaceVariant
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
                            horizontalAlignment: Text.AlignLeft
                            wrapMode: Text.Wrap
                            font.italic: !Localization.rightToLeft
                            text: qsTr("transaction_details.files_expire_after").arg(details.historyDays)
                        }
                    }
                }
            }
        }
    }
}
