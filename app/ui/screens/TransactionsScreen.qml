import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Dashboard page 0: the transfer history. Layout only; the rows, filters
// and paging are TransactionsScreenState's.
Item {
    id: screen
    objectName: "transactionsScreen"
    readonly property bool compact: width <= 768
    property alias historyState: history

    TransactionsScreenState {
        id: history
        Component.onCompleted: start()
    }

    function statusColor(status) {
        const dark = AppTheme.dark
        if (status === "Completed")
            return dark ? Qt.rgba(0x4A / 255, 0xDE / 255, 0x80 / 255, 0.8) : "#22C55E"
        if (status === "Pending")
            return dark ? Qt.rgba(1, 0.65, 0, 0.8) : "orange"
        if (status === "Declined" || status === "Expired")
            return dark ? Qt.rgba(0xEF / 255, 0x44 / 255, 0x44 / 255, 0.8) : "red"
        return AppTheme.colors.onSurfaceVariant
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 16

            BusyIndicator {
                objectName: "historyLoading"
                Layout.alignment: Qt.AlignHCenter
                visible: history.isLoading
                running: visible
            }

            Rectangle {
                objectName: "historyError"
                Layout.fillWidth: true
                visible: !history.isLoading && history.errorMessage !== ""
                implicitHeight: errorRow.implicitHeight + 16
                radius: AppTheme.cardRadius
                color: Qt.rgba(1, 0, 0, 0.08)
                RowLayout {
                    id: errorRow
                    anchors.fill: parent
                    anchors.margins: 8
                    IconGlyph { name: "error"; color: "red"; size: 20 }
                    Label {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        text: qsTr("dashboard.failed_to_load").arg(history.errorMessage)
                    }
                    Button {
                        flat: true
                        text: qsTr("dashboard.retry")
                        onClicked: history.retry()
                    }
                }
            }

            // Activity: every loaded row, before search, filters and paging.
            Frame {
                objectName: "activityCard"
                Layout.fillWidth: true
                RowLayout {
                    anchors.fill: parent
                    spacing: 12
                    IconGlyph { name: "analytics"; color: AppTheme.colors.primary; size: 28 }
                    ColumnLayout {
                        Label { text: qsTr("dashboard.transfer_activity"); font.bold: true }
                        RowLayout {
                            Label {
                                objectName: "activityCount"
                                text: history.loadedCount
                                font.pixelSize: 28
                                font.bold: true
                            }
                            Label { text: qsTr("dashboard.total"); color: AppTheme.colors.onSurfaceVariant }
                        }
                    }
                    Item { Layout.fillWidth: true }
                }
            }

            Frame {
                objectName: "listCard"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 12

                    GridLayout {
                        Layout.fillWidth: true
                        columns: screen.compact ? 3 : 4
                        Label {
                            Layout.columnSpan: screen.compact ? 3 : 1
                            Layout.fillWidth: true
                            text: qsTr("dashboard.recent_transactions")
                            font.pixelSize: 18
                            font.bold: true
                        }
                        TextField {
                            id: search
                            objectName: "historySearch"
                            Layout.fillWidth: screen.compact
                            Layout.preferredWidth: screen.compact ? -1 : 320
                            placeholderText: qsTr("dashboard.search")
                            text: history.searchQuery
                            onTextEdited: history.searchQuery = text
                        }
                        ToolButton {
                            objectName: "historyReload"
                            enabled: !history.isLoading
                            ToolTip.visible: hovered
                            ToolTip.text: "Reload transactions"
                            contentItem: Item {
                                implicitWidth: 24
                                implicitHeight: 24
                                IconGlyph { anchors.centerIn: parent; name: "refresh"; size: 22; visible: !history.isLoading }
                                BusyIndicator { anchors.fill: parent; running: history.isLoading; visible: running }
                            }
                            onClicked: history.reload()
                        }
                        Button {
                            objectName: "historyFilter"
                            flat: true
                            text: qsTr("dashboard.filter")
                            icon.name: "filter_list"
                            onClicked: filterDialog.openWith(history)
                        }
                    }

                    Flow {
                        objectName: "filterChips"
                        Layout.fillWidth: true
                        visible: history.hasActiveFilters
                        spacing: 8
                        Repeater {
                            model: history.filterChips
                            delegate: Rectangle {
                                required property var modelData
                                radius: 12
                                color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.12)
                                implicitWidth: chipRow.implicitWidth + 16
                                implicitHeight: chipRow.implicitHeight + 8
                                RowLayout {
                                    id: chipRow
                                    anchors.centerIn: parent
                                    IconGlyph { name: modelData.icon; size: 14; color: AppTheme.colors.primary }
                                    Label {
                                        textFormat: Text.PlainText
                                        text: modelData.text
                                        color: AppTheme.colors.primary
                                    }
                                }
                            }
                        }
                        Button {
                            objectName: "clearFilters"
                            flat: true
                            text: qsTr("dashboard.clear_filters")
                            onClicked: history.clearFilters()
                        }
                    }

                    Repeater {
                        objectName: "historyRows"
                        model: history.cards
                        delegate: TransactionCard {
                            required property var modelData
                            Layout.fillWidth: true
                            card: modelData
                            statusColor: screen.statusColor(modelData.status)
                            onOpenRequested: DialogHost.openDialog("qrc:/Quorvel/ui/widgets/TransactionDetailsDialog.qml",
                                                                   { transaction: modelData.row })
                        }
                    }

                    RowLayout {
                        objectName: "pagingLine"
                        Layout.fillWidth: true
                        Label {
                            objectName: "pagingText"
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            text: qsTr("dashboard.showing_page").arg(history.cards.length).arg(history.totalCount)
                                  .arg(history.currentPage + 1).arg(Math.max(1, history.totalPages))
                        }
                        ToolButton {
                            objectName: "previousPage"
                            enabled: history.hasPrevPage
                            text: LayoutMirroring.enabled ? "›" : "‹"
                            ToolTip.visible: hovered
                            ToolTip.text: "Previous"
                            onClicked: history.previousPage()
                        }
                        Repeater {
                            model: history.pageButtons
                            delegate: Button {
                                required property var modelData
                                enabled: modelData > 0
                                flat: modelData !== history.currentPage + 1
                                highlighted: modelData === history.currentPage + 1
                                font.bold: highlighted
                                text: modelData > 0 ? modelData : "…"
                                implicitWidth: 40
                                onClicked: history.goToPage(modelData)
                            }
                        }
                        ToolButton {
                            objectName: "nextPage"
                            enabled: history.hasNextPage
                            text: LayoutMirroring.enabled ? "‹" : "›"
                            ToolTip.visible: hovered
                            ToolTip.text: "Next"
                            onClicked: history.nextPage()
                        }
                    }
                }
            }
        }
    }

    TransactionsFilterDialog {
        id: filterDialog
        parent: Overlay.overlay
    }
}
