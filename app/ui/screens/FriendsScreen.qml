import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Dashboard page 3: counters, received and sent requests, the search and
// the friend grid. Names and addresses come from other users: plain text.
Page {
    id: screen
    objectName: "friendsScreen"
    readonly property bool compact: Breakpoints.isCompact(width)
    readonly property alias friendsState: friends
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    property real entrance: 0

    background: Rectangle { color: AppTheme.colors.pageBackground }

    FriendsScreenState { id: friends }
    Component.onCompleted: { friends.start(); entranceAnimation.start() }
    NumberAnimation {
        id: entranceAnimation
        target: screen
        property: "entrance"
        from: 0
        to: 1
        duration: 800
        easing.type: Easing.OutCubic
    }

    component Avatar: Rectangle {
        property var record: ({})
        property int side: 48
        implicitWidth: side
        implicitHeight: side
        radius: 12
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(record.tint.r, record.tint.g, record.tint.b, 0.2) }
            GradientStop { position: 1; color: Qt.rgba(record.tint.r, record.tint.g, record.tint.b, 0.1) }
        }
        Label {
            anchors.centerIn: parent
            text: record.avatar || "?"
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: side / 2.4
            color: record.tint
        }
    }

    component StatCard: Rectangle {
        property string label
        property int value
        property string glyph
        property color tint
        property string caption
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: statColumn.implicitHeight + 28
        radius: AppTheme.cardRadius
        color: AppTheme.colors.card
        border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.3)
        ColumnLayout {
            id: statColumn
            anchors.fill: parent
            anchors.margins: 14
            spacing: 4
            RowLayout {
                IconGlyph { name: glyph; size: 22; color: tint }
                Item { Layout.fillWidth: true }
                Label { text: String(value); font.pixelSize: 24; font.bold: true; color: tint }
            }
            Label { text: label; color: AppTheme.colors.onSurfaceVariant; elide: Text.ElideRight; Layout.fillWidth: true }
            Label { text: caption; font.pixelSize: 11; color: tint; elide: Text.ElideRight; Layout.fillWidth: true }
        }
    }

    BusyIndicator {
        objectName: "friendsLoading"
        anchors.centerIn: parent
        visible: friends.isLoading
        running: visible
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        visible: !friends.isLoading
        contentWidth: availableWidth
        opacity: screen.entrance
        transform: Translate { y: (1 - screen.entrance) * scroll.height / 10 }

        ColumnLayout {
            id: page
            width: scroll.availableWidth - 2 * margin
            x: margin
            readonly property real margin: screen.compact ? 12 : 24
            spacing: 16

            Item { implicitHeight: 4 }

            // Counters.
            GridLayout {
                objectName: "friendsCounters"
                Layout.fillWidth: true
                columns: screen.compact ? 2 : 4
                rowSpacing: screen.compact ? 8 : 16
                columnSpacing: screen.compact ? 8 : 16
                StatCard {
                    objectName: "totalFriendsCard"
                    label: qsTr("friends.total_friends"); value: friends.friends.length; glyph: "group"
                    tint: AppTheme.colors.primary; caption: qsTr("client_custom.friends.plus_three_this_week")
                }
                StatCard {
                    objectName: "closeFriendsCard"
                    label: qsTr("friends.close_friends"); value: friends.closeFriendsCount; glyph: "star"
                    tint: "#FFC107"; caption: qsTr("friends.pinned")
                }
                StatCard {
                    objectName: "pendingCard"
                    label: qsTr("friends.pending"); value: friends.pendingRequests.length; glyph: "person_add"
                    tint: "#FF9800"; caption: qsTr("friends.requests")
                }
                StatCard {
                    objectName: "sentCard"
                    label: qsTr("friends.sent"); value: friends.sentRequests.length; glyph: "send"
                    tint: "#2196F3"; caption: qsTr("friends.requests")
                }
            }

            // Received requests.
            ColumnLayout {
                objectName: "pendingRequestsSection"
                visible: friends.pendingRequests.length > 0
                Layout.fillWidth: true
                spacing: 10
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: qsTr("friends.pending_requests"); font.pixelSize: 18; font.bold: true; color: AppTheme.colors.onSurface }
                    Item { Layout.fillWidth: true }
                    Rectangle {
                        implicitWidth: Math.max(24, pendingCount.implicitWidth + 12); implicitHeight: 22; radius: 11; color: "#FF9800"
                        Label { id: pendingCount; anchors.centerIn: parent; text: String(friends.pendingRequests.length); color: "white"; font.bold: true }
                    }
                }
                Repeater {
                    model: friends.pendingRequests
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "pendingRequest_" + modelData.id
                        Layout.fillWidth: true
                        implicitHeight: pendingRow.implicitHeight + 24
                        radius: AppTheme.cardRadius
                        color: AppTheme.colors.card
                        border.color: Qt.rgba(1, 0.6, 0, 0.35)
                        RowLayout {
                            id: pendingRow
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12
                            Avatar { record: modelData; side: screen.compact ? 40 : 48 }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: modelData.name || modelData.email || qsTr("friends.unknown")
                                    textFormat: Text.PlainText
                                    horizontalAlignment: Text.AlignLeft
                                    elide: Text.ElideRight
                                    font.bold: true
                                    color: AppTheme.colors.onSurface
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: modelData.email
                                    textFormat: Text.PlainText
                                    horizontalAlignment: Text.AlignLeft
                                    elide: Text.ElideRight
                                    color: AppTheme.colors.onSurfaceVariant
                                }
                                Label {
                                    text: qsTr("friends.sent_time").arg(friends.formatTimeAgo(modelData.created_at))
                                    font.pixelSize: 12
                                    color: AppTheme.colors.onSurfaceVariant
                                }
                            }
                            ToolButton {
                                objectName: "acceptRequest"
                                ToolTip.visible: hovered
                                ToolTip.text: qsTr("client_custom.friends.accept")
                                contentItem: IconGlyph { name: "check_circle"; size: 26; color: "#4CAF50" }
                                onClicked: friends.acceptFriendRequest(modelData.id)
                            }
                            ToolButton {
                                objectName: "declineRequest"
                                ToolTip.visible: hovered
                                ToolTip.text: qsTr("client_custom.friends.decline")
                                contentItem: IconGlyph { name: "cancel"; size: 26; color: "#F44336" }
                                onClicked: friends.declineFriendRequest(modelData.id)
                            }
                        }
                    }
                }
            }

            // Sent requests.
            ColumnLayout {
                objectName: "sentRequestsSection"
                visible: friends.sentRequests.length > 0
                Layout.fillWidth: true
                spacing: 10
                RowLayout {
                    spacing: 10
                    Label { text: qsTr("friends.sent_requests"); font.pixelSize: 18; font.bold: true; color: AppTheme.colors.onSurface }
                    Rectangle {
                        implicitWidth: Math.max(24, sentCount.implicitWidth + 12); implicitHeight: 22; radius: 11; color: "#2196F3"
                        Label { id: sentCount; anchors.centerIn: parent; text: String(friends.sentRequests.length); color: "white"; font.bold: true }
                    }
                }
                Repeater {
                    model: friends.sentRequests
                    delegate: Rectangle {
                        required property var modelData
                        Layout.fillWidth: true
                        implicitHeight: sentRow.implicitHeight + 24
                        radius: AppTheme.cardRadius
                        color: AppTheme.colors.card
                        border.color: Qt.rgba(0.13, 0.59, 0.95, 0.35)
                        RowLayout {
                            id: sentRow
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12
                            Avatar { record: modelData; side: screen.compact ? 40 : 48 }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: modelData.email || qsTr("friends.unknown")
                                    textFormat: Text.PlainText
                                    horizontalAlignment: Text.AlignLeft
                                    elide: Text.ElideRight
                                    font.bold: true
                                    color: AppTheme.colors.onSurface
                                }
                                Label {
                                    text: qsTr("friends.sent_time").arg(friends.formatTimeAgo(modelData.sent_at))
                                    font.pixelSize: 12
                                    color: "#2196F3"
                                }
                            }
                            Rectangle {
                                implicitWidth: chip.implicitWidth + 16
                                implicitHeight: chip.implicitHeight + 8
                                radius: 12
                                color: Qt.rgba(0.13, 0.59, 0.95, 0.12)
                                RowLayout {
                                    id: chip
                                    anchors.centerIn: parent
                                    spacing: 4
                                    IconGlyph { name: "schedule"; size: 14; color: "#2196F3" }
                                    Label { text: qsTr("friends.pending"); font.pixelSize: 12; color: "#2196F3" }
                                }
                            }
                        }
                    }
                }
            }

            // Search.
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                TextField {
                    id: searchField
                    objectName: "friendSearchField"
                    Layout.fillWidth: true
                    leftPadding: 40
                    placeholderText: qsTr("friends.search_friends")
                    text: friends.searchQuery
                    onTextEdited: friends.searchQuery = text
                    IconGlyph {
                        name: "search"; size: 20; color: AppTheme.colors.onSurfaceVariant
                        anchors.verticalCenter: parent.verticalCenter
                        x: searchField.mirrored ? parent.width - width - 12 : 12
                    }
                }
                ToolButton {
                    objectName: "reloadFriendsButton"
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("friends.reload_friends")
                    contentItem: IconGlyph { name: "refresh"; size: 22; color: AppTheme.colors.primary }
                    onClicked: friends.reload()
                }
            }

            // Friends.
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: qsTr("friends.your_friends")
                    font.pixelSize: 18
                    font.bold: true
                    color: AppTheme.colors.onSurface
                }
                Button {
                    objectName: "addFriendButton"
                    flat: true
                    onClicked: friends.showAddFriendDialog()
                    contentItem: RowLayout {
                        spacing: 6
                        IconGlyph { name: "person_add"; size: 20; color: AppTheme.colors.primary }
                        Label { text: qsTr("friends.add_friend"); color: AppTheme.colors.primary; font.weight: Font.DemiBold }
                    }
                }
            }

            Flow {
                id: grid
                objectName: "friendsGrid"
                readonly property var geometry: friends.gridGeometry(screen.windowWidth, page.width, screen.compact)
                visible: friends.shownFriends.length > 0
                Layout.fillWidth: true
                spacing: geometry.spacing
                Repeater {
                    model: friends.shownFriends
                    delegate: Rectangle {
                        id: card
                        required property var modelData
                        required property int index
                        readonly property bool pinned: modelData.isPinned === true
                        objectName: "friendCard_" + index
                        width: grid.geometry.tileWidth
                        height: grid.geometry.tileHeight
                        radius: AppTheme.cardRadius
                        color: AppTheme.colors.card
                        border.width: pinned ? (screen.compact ? 1.5 : 2) : (screen.compact ? 0.5 : 1)
                        border.color: pinned ? "#FFC107" : Qt.rgba(modelData.tint.r, modelData.tint.g, modelData.tint.b, 0.3)
                        opacity: screen.entrance
                        transform: Translate { y: 50 * (1 - screen.entrance) * (card.index + 1) }
                        RowLayout {
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12
                            Avatar { record: card.modelData; side: Math.min(48, card.height - 24) }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    objectName: "friendTitle"
                                    Layout.fillWidth: true
                                    text: card.modelData.name || card.modelData.email || qsTr("friends.unknown")
                                    textFormat: Text.PlainText
                                    horizontalAlignment: Text.AlignLeft
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.bold: true
                                    color: AppTheme.colors.onSurface
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: card.modelData.email
                                    textFormat: Text.PlainText
                                    horizontalAlignment: Text.AlignLeft
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: AppTheme.colors.onSurfaceVariant
                                }
                            }
                            ToolButton {
                                objectName: "friendMenuButton"
                                contentItem: IconGlyph { name: "more_vert"; size: 22; color: AppTheme.colors.onSurfaceVariant }
                                onClicked: friendMenu.open()
                                Menu {
                                    id: friendMenu
                                    y: parent.height
                                    MenuItem {
                                        contentItem: RowLayout {
                                            spacing: 10
                                            IconGlyph { name: card.pinned ? "star" : "star_border"; size: 20; color: "#FFC107" }
                                            Label {
                                                Layout.fillWidth: true
                                                text: card.pinned ? qsTr("friends.unpin_friend") : qsTr("friends.pin_close_friend")
                                                color: AppTheme.colors.onSurface
                                            }
                                        }
                                        onTriggered: friends.handleFriendAction("pin", card.modelData.friend_id)
                                    }
                                    MenuItem {
                                        contentItem: RowLayout {
                                            spacing: 10
                                            IconGlyph { name: "person_remove"; size: 20; color: AppTheme.colors.error }
                                            Label { Layout.fillWidth: true; text: qsTr("friends.remove_friend"); color: AppTheme.colors.error }
                                        }
                                        onTriggered: friends.handleFriendAction("remove", card.modelData.friend_id)
                                    }
                                }
                            }
                        }
                        Rectangle {
                            objectName: "closeFriendBadge"
                            visible: card.pinned
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.margins: 6
                            implicitWidth: badgeRow.implicitWidth + 12
                            implicitHeight: badgeRow.implicitHeight + 4
                            radius: 8
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: "#FFC107" }
                                GradientStop { position: 1; color: "#FF9800" }
                            }
                            RowLayout {
                                id: badgeRow
                                anchors.centerIn: parent
                                spacing: 3
                                IconGlyph { name: "star"; size: 12; color: "white" }
                                Label { text: qsTr("friends.close_friends"); font.pixelSize: 10; font.bold: true; color: "white" }
                            }
                        }
                    }
                }
            }

            // Empty state.
            Rectangle {
                objectName: "friendsEmptyState"
                visible: friends.shownFriends.length === 0
                Layout.fillWidth: true
                implicitHeight: emptyColumn.implicitHeight + 48
                radius: AppTheme.cardRadius
                color: AppTheme.colors.card
                border.color: AppTheme.colors.outline
                ColumnLayout {
                    id: emptyColumn
                    anchors.centerIn: parent
                    width: parent.width - 48
                    spacing: 8
                    IconGlyph { Layout.alignment: Qt.AlignHCenter; name: "people_outline"; size: 48; color: AppTheme.colors.onSurfaceVariant }
                    Label {
                        objectName: "emptyTitle"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: friends.searchQuery !== "" ? qsTr("friends.no_friends_found") : qsTr("friends.no_friends_yet")
                        font.pixelSize: 16
                        font.bold: true
                        color: AppTheme.colors.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: friends.searchQuery !== "" ? qsTr("friends.try_different_search") : qsTr("friends.add_friends_start")
                        color: AppTheme.colors.onSurfaceVariant
                    }
                    Button {
                        objectName: "addFirstFriendButton"
                        visible: friends.searchQuery === ""
                        Layout.alignment: Qt.AlignHCenter
                        highlighted: true
                        onClicked: friends.showAddFriendDialog()
                        contentItem: RowLayout {
                            spacing: 6
                            IconGlyph { name: "person_add"; size: 18; color: "white" }
                            Label { text: qsTr("friends.add_first_friend"); color: "white"; font.weight: Font.DemiBold }
                        }
                    }
                }
            }

            Item { implicitHeight: 24 }
        }
    }
}
