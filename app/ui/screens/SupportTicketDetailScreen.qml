import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// One ticket's conversation with the support team, shown by the support
// page in place of its list. Labels here are fixed English texts.
Page {
    id: page
    objectName: "supportTicketDetailScreen"
    property var ticket: ({})
    property alias chat: chat
    signal back()
    // The window's class, as the other pages take it: with the sidebar a
    // wide window leaves a page narrower than the compact limit.
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property bool compact: Breakpoints.isCompact(windowWidth)
    readonly property bool rtl: Qt.application.layoutDirection === Qt.RightToLeft
    // What a growing reply field leaves of the conversation.
    readonly property real conversationMinimum: 120

    background: Rectangle { color: AppTheme.colors.pageBackground }

    SupportTicketDetailState {
        id: chat
        ticket: page.ticket
        onScrollToEndRequested: Qt.callLater(page.scrollToEnd)
    }
    Component.onCompleted: chat.start()

    // A scroll asked for while the list is still hidden or empty runs once it shows.
    property bool endPending: false
    function scrollToEnd() {
        if (!messageList.visible || messageList.count === 0) {
            endPending = true
            return
        }
        endPending = false
        // Positioning at the end builds the last delegates, so the target is
        // the real end even with bubbles of different heights.
        const from = messageList.contentY
        messageList.positionViewAtEnd()
        const to = messageList.contentY
        messageList.contentY = from
        scrollAnimation.from = from
        scrollAnimation.to = to
        scrollAnimation.restart()
    }
    // Bubbles differ in height, so the list's estimate of where its end lies
    // moves while it builds them; the end is settled again once the scroll stops.
    NumberAnimation {
        id: scrollAnimation
        objectName: "scrollAnimation"
        target: messageList; property: "contentY"; duration: 300; easing.type: Easing.OutCubic
        onFinished: endSettler.begin()
    }
    // Building the last bubbles can move the end again, more than once on a
    // busy machine: keep positioning at the end, frame by frame, until it
    // stops moving (bounded), unless the user takes over.
    Timer {
        id: endSettler
        objectName: "endSettler"
        interval: 16
        repeat: true
        property int left: 0
        property real lastY: -1
        function begin() {
            left = 30
            lastY = -1
            messageList.positionViewAtEnd()
            restart()
        }
        onTriggered: {
            messageList.positionViewAtEnd()
            if (messageList.contentY === lastY || --left <= 0)
                stop()
            lastY = messageList.contentY
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: page.compact ? 8 : 16
        spacing: 12

        // Header
        Rectangle {
            id: headerCard
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            radius: AppTheme.cardRadius
            color: AppTheme.colors.card
            border.color: AppTheme.colors.outline
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                ToolButton {
                    objectName: "ticketBack"
                    contentItem: IconGlyph { name: page.rtl ? "arrow_forward" : "arrow_back"; color: AppTheme.colors.textMain }
                    onClicked: page.back()
                }
                Rectangle {
                    width: 44; height: 44; radius: 10
                    color: Qt.rgba(chat.statusColor.r, chat.statusColor.g, chat.statusColor.b, 0.12)
                    IconGlyph { anchors.centerIn: parent; name: chat.statusIcon; color: chat.statusColor }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Label {
                        objectName: "ticketTitle"
                        Layout.fillWidth: true
                        text: chat.title
                        textFormat: Text.PlainText
                        font.pixelSize: 17; font.weight: Font.Bold
                        color: AppTheme.colors.textMain
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        SupportChip { text: chat.statusName; tint: chat.statusColor }
                        SupportChip { text: chat.priorityName; tint: chat.priorityColor }
                        SupportChip { visible: chat.layout === "composer"; text: "Chat Active"; tint: "#4CAF50"; dotColor: "#4CAF50" }
                    }
                }
            }
        }

        // Chat not available
        ColumnLayout {
            objectName: "chatNotAvailable"
            visible: chat.layout === "notice"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 10
            Item { Layout.fillHeight: true }
            IconGlyph { Layout.alignment: Qt.AlignHCenter; name: "schedule"; size: 64; color: chat.statusColor }
            Label { Layout.alignment: Qt.AlignHCenter; text: "Chat Not Available"; font.pixelSize: 20; font.weight: Font.Bold; color: AppTheme.colors.textMain }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Chat is only available when your ticket is marked as \"In Progress\" by our support team."
                color: AppTheme.colors.textMuted
            }
            SupportChip { Layout.alignment: Qt.AlignHCenter; text: "Current Status: " + chat.statusName; tint: chat.statusColor }
            Item { Layout.fillHeight: true }
        }

        // Unread banner
        Rectangle {
            id: unreadBanner
            objectName: "unreadBanner"
            visible: chat.layout !== "notice" && chat.unreadCount > 0
            Layout.fillWidth: true
            implicitHeight: bannerRow.implicitHeight + 20
            radius: 10
            color: Qt.rgba(0.23, 0.51, 0.96, 0.1)
            border.color: Qt.rgba(0.23, 0.51, 0.96, 0.35)
            RowLayout {
                id: bannerRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 10
                IconGlyph { name: "notifications_active"; color: "#3B82F6" }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "unreadText"
                        Layout.fillWidth: true
                        text: chat.unreadCount === 1 ? "You have 1 unread message" : "You have " + chat.unreadCount + " unread messages"
                        font.weight: Font.DemiBold
                        color: AppTheme.colors.textMain
                        wrapMode: Text.Wrap
                    }
                    Label { Layout.fillWidth: true; text: "Tap \"Mark as Read\" when you've reviewed the messages"; font.pixelSize: 12; color: AppTheme.colors.textMuted; wrapMode: Text.Wrap }
                }
                Button {
                    objectName: "markAsRead"
                    enabled: !chat.isMarkingRead
                    text: chat.isMarkingRead ? "Marking..." : "Mark as Read"
                    onClicked: chat.markAsRead()
                }
            }
        }

        // Conversation
        Rectangle {
            visible: chat.layout !== "notice"
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: AppTheme.cardRadius
            color: AppTheme.colors.card
            border.color: AppTheme.colors.outline
            clip: true

            BusyIndicator { anchors.centerIn: parent; running: chat.isLoading; visible: running }
            ColumnLayout {
                anchors.centerIn: parent
                visible: !chat.isLoading && chat.messages.length === 0
                IconGlyph { Layout.alignment: Qt.AlignHCenter; name: "chat_bubble_outline"; size: 48; color: AppTheme.colors.textMuted }
                Label { Layout.alignment: Qt.AlignHCenter; text: "No messages yet"; font.weight: Font.DemiBold; color: AppTheme.colors.textMain }
                Label { Layout.alignment: Qt.AlignHCenter; text: "Start the conversation below"; color: AppTheme.colors.textMuted }
            }
            ListView {
                id: messageList
                objectName: "messageList"
                anchors.fill: parent
                anchors.margins: 12
                visible: !chat.isLoading && count > 0
                spacing: 14
                model: chat.messages
                onVisibleChanged: if (visible && page.endPending) Qt.callLater(page.scrollToEnd)
                onCountChanged: if (page.endPending) Qt.callLater(page.scrollToEnd)
                onMovementStarted: endSettler.stop()
                delegate: SupportMessageBubble {
                    width: messageList.width
                    entry: modelData
                    chat: page.chat
                    onPreviewRequested: (address) => page.openPreview(address)
                }
            }
        }

        // Composer
        Rectangle {
            objectName: "replyComposer"
            visible: chat.layout === "composer"
            Layout.fillWidth: true
            implicitHeight: composer.implicitHeight + 20
            radius: AppTheme.cardRadius
            color: AppTheme.colors.card
            border.color: AppTheme.colors.outline
            ColumnLayout {
                id: composer
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8
                // The field grows with its text for as long as the page has
                // room, keeping a strip of the conversation in view; then it
                // scrolls inside.
                readonly property real others: addRow.implicitHeight + counter.implicitHeight + sendButton.implicitHeight
                                                + (attachedBox.visible ? attachedBox.implicitHeight + spacing : 0)
                                                + 3 * spacing + 20
                readonly property real room: page.height - 2 * (page.compact ? 8 : 16) - headerCard.height - 2 * 12
                                             - (unreadBanner.visible ? unreadBanner.height + 12 : 0)
                                             - page.conversationMinimum - others
                RowLayout {
                    id: addRow
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "addFiles"
                        text: "Add Files"
                        flat: true
                        onClicked: chat.pickFiles()
                    }
                }
                ScrollView {
                    objectName: "replyScroll"
                    readonly property real fewestLines: (page.compact ? 4 : 6) * 20 + 16
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(fewestLines, Math.min(replyField.implicitHeight, composer.room))
                    TextArea {
                        id: replyField
                        objectName: "replyField"
                        placeholderText: "Type your message..."
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        background: Item {}
                        text: chat.messageText
                        onTextChanged: {
                            if (length > 2000)
                                remove(2000, length)
                            if (text !== chat.messageText)
                                chat.messageText = text
                        }
                    }
                }
                Label { id: counter; Layout.alignment: Qt.AlignRight; text: replyField.length + "/2000"; font.pixelSize: 11; color: AppTheme.colors.textMuted }
                Rectangle {
                    id: attachedBox
                    visible: chat.attachedFileUrls.length > 0
                    Layout.fillWidth: true
                    implicitHeight: attachedColumn.implicitHeight + 16
                    radius: 8
                    color: AppTheme.colors.surfaceContainerHighest
                    ColumnLayout {
                        id: attachedColumn
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 2
                        Label { text: "Attached Files:"; font.weight: Font.DemiBold; color: AppTheme.colors.textMain }
                        Repeater {
                            model: chat.attachedFileUrls
                            delegate: RowLayout {
                                Layout.fillWidth: true
                                IconGlyph { name: "attach_file"; size: 16; color: AppTheme.colors.textMuted }
                                Label { Layout.fillWidth: true; text: chat.attachmentName(modelData); textFormat: Text.PlainText; elide: Text.ElideRight; color: AppTheme.colors.textMain }
                                ToolButton {
                                    implicitWidth: 28; implicitHeight: 28
                                    contentItem: IconGlyph { name: "close"; size: 16; color: AppTheme.colors.textMuted }
                                    onClicked: chat.removeAttachment(index)
                                }
                            }
                        }
                    }
                }
                Button {
                    id: sendButton
                    objectName: "sendReply"
                    Layout.alignment: Qt.AlignRight
                    highlighted: true
                    enabled: !chat.isSending
                    text: chat.isSending ? "Sending..." : "Send"
                    onClicked: chat.send()
                }
            }
        }

        // Read-only notice
        Rectangle {
            objectName: "readOnlyNotice"
            visible: chat.layout === "readonly"
            Layout.fillWidth: true
            implicitHeight: readOnlyRow.implicitHeight + 24
            radius: 10
            color: AppTheme.colors.surfaceContainerHighest
            RowLayout {
                id: readOnlyRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10
                IconGlyph { name: "lock"; color: AppTheme.colors.textMuted }
                Label {
                    objectName: "readOnlyText"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: "This ticket is " + chat.statusName + ". You can view the conversation but cannot send new messages."
                    color: AppTheme.colors.textMuted
                }
            }
        }
    }

    Component {
        id: previewComponent
        SupportImagePreview {
            chat: page.chat
            onClosed: destroy()
        }
    }
    function openPreview(address) {
        const popup = previewComponent.createObject(page, { address: address })
        popup.open()
    }
}
