import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Dashboard page 4: the user's support tickets under five status tabs, the
// new-ticket overlay, and one ticket's conversation in place of the list.
Page {
    id: page
    objectName: "supportTicketsListScreen"
    // The window's class, as the other pages take it: with the sidebar a
    // wide window leaves a page narrower than the compact limit.
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property bool compact: Breakpoints.isCompact(windowWidth)
    property alias listController: listState

    background: Rectangle { color: AppTheme.colors.pageBackground }

    SupportTicketsListState { id: listState }
    Component.onCompleted: listState.start()

    readonly property var tabs: [
        { word: "all", label: qsTr("support_tickets.all_tickets"), icon: "mail_outline", color: "#6366F1" },
        { word: "open", label: qsTr("support_tickets.open"), icon: "radio_button_unchecked", color: "#10B981" },
        { word: "in_progress", label: qsTr("support_tickets.in_progress"), icon: "hourglass_empty", color: "#F59E0B" },
        { word: "resolved", label: qsTr("support_tickets.resolved"), icon: "check_circle_outline", color: "#8B5CF6" },
        { word: "closed", label: qsTr("support_tickets.closed"), icon: "highlight_off", color: "#EF4444" }
    ]

    Item {
        anchors.fill: parent
        anchors.margins: page.compact ? 12 : 24
        visible: !listState.hasSelectedTicket

        ColumnLayout {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 1400)
            height: parent.height
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                IconGlyph { name: "support_agent"; size: 32; color: AppTheme.colors.primary }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("support_tickets.title")
                        font.pixelSize: 22; font.weight: Font.Bold
                        color: AppTheme.colors.textMain
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("support_tickets.subtitle")
                        color: AppTheme.colors.textMuted
                        wrapMode: Text.Wrap
                    }
                }
                ToolButton {
                    objectName: "reloadTickets"
                    enabled: !listState.isLoading
                    onClicked: listState.reload()
                    ToolTip.visible: hovered
                    ToolTip.text: "Reload tickets"
                    contentItem: Item {
                        implicitWidth: 24; implicitHeight: 24
                        IconGlyph { anchors.centerIn: parent; name: "refresh"; visible: !listState.isLoading; color: AppTheme.colors.textMain }
                        BusyIndicator { anchors.centerIn: parent; width: 22; height: 22; running: listState.isLoading; visible: running }
                    }
                }
            }

            Button {
                objectName: "newTicketButton"
                Layout.alignment: page.compact ? Qt.AlignHCenter : Qt.AlignLeft
                highlighted: true
                icon.source: ""
                text: "\u002B  " + qsTr("support_tickets.new_ticket")
                onClicked: listState.showCreateForm = true
            }

            // Tabs: one centred row above 800 px, else a scrolling row.
            Item {
                id: tabArea
                Layout.fillWidth: true
                implicitHeight: 48
                readonly property bool wide: width > 800
                Flickable {
                    id: tabFlick
                    anchors.fill: parent
                    contentWidth: tabRow.width
                    interactive: !tabArea.wide
                    flickableDirection: Flickable.HorizontalFlick
                    clip: true
                    Behavior on contentX { enabled: tabFlick.animating; NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
                    property bool animating: false
                    Row {
                        id: tabRow
                        x: tabArea.wide ? (tabFlick.width - width) / 2 : 0
                        spacing: 8
                        Repeater {
                            model: page.tabs
                            delegate: AbstractButton {
                                id: tab
                                objectName: "tab_" + modelData.word
                                readonly property bool chosen: listState.selectedFilter === modelData.word
                                readonly property color tint: modelData.color
                                height: 44
                                padding: 10
                                onClicked: {
                                    listState.selectedFilter = modelData.word
                                    if (page.compact && !tabArea.wide)
                                        Qt.callLater(page.centreTab, tab)
                                }
                                background: Rectangle {
                                    radius: 10
                                    color: tab.chosen ? Qt.rgba(tab.tint.r, tab.tint.g, tab.tint.b, 0.12) : "transparent"
                                    border.width: tab.chosen ? 1 : 0
                                    border.color: Qt.rgba(tab.tint.r, tab.tint.g, tab.tint.b, 0.4)
                                    Rectangle {
                                        visible: tab.chosen
                                        anchors.bottom: parent.bottom; anchors.bottomMargin: 3
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        width: 24; height: 3; radius: 2
                                        color: tab.tint
                                    }
                                }
                                contentItem: Row {
                                    spacing: 6
                                    IconGlyph { name: modelData.icon; size: 18; color: tab.chosen ? tab.tint : AppTheme.colors.textMuted }
                                    Label {
                                        text: modelData.label
                                        color: tab.chosen ? tab.tint : AppTheme.colors.textMuted
                                        font.weight: tab.chosen ? Font.DemiBold : Font.Normal
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                BusyIndicator {
                    objectName: "ticketsLoading"
                    anchors.centerIn: parent
                    running: listState.isLoading
                    visible: running
                }

                ColumnLayout {
                    objectName: "ticketsEmptyState"
                    anchors.centerIn: parent
                    width: Math.min(parent.width, 420)
                    visible: !listState.isLoading && listState.visibleTickets.length === 0
                    spacing: 8
                    IconGlyph { Layout.alignment: Qt.AlignHCenter; name: "support_agent"; size: 56; color: AppTheme.colors.textMuted }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("support_tickets.no_tickets")
                        font.pixelSize: 18; font.weight: Font.DemiBold
                        color: AppTheme.colors.textMain
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: qsTr("support_tickets.create_first")
                        color: AppTheme.colors.textMuted
                    }
                }

                ListView {
                    id: ticketList
                    objectName: "ticketList"
                    anchors.fill: parent
                    visible: !listState.isLoading && count > 0
                    clip: true
                    spacing: 12
                    model: listState.isLoading ? [] : listState.visibleTickets
                    delegate: SupportTicketCard {
                        width: ticketList.width
                        ticket: modelData
                        listState: page.listController
                    }
                }
            }
        }
    }

    Loader {
        id: conversation
        anchors.fill: parent
        active: listState.hasSelectedTicket
        sourceComponent: SupportTicketDetailScreen {
            ticket: listState.selectedTicket
            onBack: listState.closeTicket()
        }
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: listState.showCreateForm
        onActivated: listState.showCreateForm = false
    }

    // The new-ticket form over the whole window, header and side bar
    // included, under the same veil as every other dialog. A click outside
    // does not close it: only its close button and Escape do.
    Popup {
        objectName: "newTicketOverlay"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: parent ? (page.compact ? parent.width - 24 : Math.min(parent.width - 48, 600)) : 600
        height: parent ? (page.compact ? parent.height - 24 : Math.min(parent.height - 48, 700)) : 700
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        visible: listState.showCreateForm
        onClosed: listState.showCreateForm = false
        Overlay.modal: Rectangle { color: "#8A000000" }
        background: Item {}
        contentItem: SupportNewTicketForm {
            listState: page.listController
            compact: page.compact
        }
    }

    function centreTab(tab) {
        if (!tab || tabArea.wide)
            return
        const topLeft = tab.mapToItem(null, 0, 0)
        const window = page.Window.window
        const windowWidth = window ? window.width : page.width
        const target = listState.centredTabOffset(tabFlick.contentX, topLeft.x, tab.width, windowWidth,
                                                  Math.max(0, tabFlick.contentWidth - tabFlick.width))
        tabFlick.animating = true
        tabFlick.contentX = target
        tabFlick.animating = false
    }
}
