import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The screen of "/dashboard": the sidebar (a panel when wide, a drawer when
// compact), the header and the selected page.
Page {
    id: screen
    objectName: "dashboardScreen"
    // Opened through "/send", "/friends", "/support" or "/settings".
    property bool sharedKey: false
    readonly property bool compact: Breakpoints.isCompact(width)
    readonly property alias dashboardState: dashboard
    // Tests put their own page files here.
    property var pages: [
        "qrc:/Quorvel/ui/screens/TransactionsScreen.qml",
        "qrc:/Quorvel/ui/screens/DevicesScreen.qml",
        "qrc:/Quorvel/ui/screens/SendScreen.qml",
        "qrc:/Quorvel/ui/screens/FriendsScreen.qml",
        "qrc:/Quorvel/ui/screens/SupportTicketsListScreen.qml",
        "qrc:/Quorvel/ui/screens/SettingsScreen.qml"
    ]

    DashboardScreenState { id: dashboard }
    Component.onCompleted: dashboard.start()

    background: Rectangle { color: AppTheme.colors.pageBackground }
    focus: true
    Keys.onBackPressed: (event) => { event.accepted = !dashboard.onWillPop() }
    Shortcut {
        sequences: [StandardKey.Back]
        onActivated: dashboard.onWillPop()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        DashboardSidebar {
            id: panel
            objectName: "sidebarPanel"
            visible: !screen.compact
            Layout.fillHeight: true
            Layout.preferredWidth: dashboard.isSidebarCollapsed ? 80 : 280
            Behavior on Layout.preferredWidth { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
            selectedIndex: dashboard.selectedIndex
            isCollapsed: dashboard.isSidebarCollapsed
            isMobile: false
            unreadSupportCount: dashboard.unreadSupportCount
            onItemSelected: (index) => dashboard.onTabChanged(index)
            onToggle: dashboard.toggleSidebar()
            onLogout: logoutDialog.open()
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            DashboardHeader {
                id: header
                Layout.fillWidth: true
                compact: screen.compact
                onMenuRequested: drawer.open()
            }
            Loader {
                id: pageLoader
                objectName: "dashboardPage"
                Layout.fillWidth: true
                Layout.fillHeight: true
                source: screen.pages[dashboard.selectedIndex]
            }
        }
    }

    // Choosing the page shown again keeps it as it is: rebuilding it would
    // throw away what the user typed or chose there.
    Connections {
        target: dashboard
        function onQuickOpenDialogRequested(record) {
            detailsLoader.setSource("qrc:/Quorvel/ui/widgets/TransactionDetailsDialog.qml", { transaction: record })
            detailsPopup.open()
        }
    }

    // The drawer belongs to the compact layout: widening the window closes it
    // (it would otherwise stay open without a way to close it by clicking outside).
    onCompactChanged: if (!compact) drawer.close()

    Drawer {
        id: drawer
        objectName: "sidebarDrawer"
        // From the side the menu button sits on.
        edge: Localization.rightToLeft ? Qt.RightEdge : Qt.LeftEdge
        // The overlay does not inherit the theme set on the root view.
        Material.theme: AppTheme.dark ? Material.Dark : Material.Light
        Material.foreground: AppTheme.colors.onSurface
        Material.background: AppTheme.dark ? AppTheme.colors.surface : "white"
        // The style's dim is a light wash under the dark theme; the page
        // behind the drawer darkens in either theme, like behind a dialog.
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }
        width: DashboardSidebarSupport.drawerWidth(screen.width)
        height: screen.height
        interactive: screen.compact
        onClosed: drawerContent.active = false
        onAboutToShow: drawerContent.active = true
        Loader {
            id: drawerContent
            anchors.fill: parent
            active: false
            sourceComponent: DashboardSidebar {
                selectedIndex: dashboard.selectedIndex
                isCollapsed: false
                isMobile: true
                unreadSupportCount: dashboard.unreadSupportCount
                onItemSelected: (index) => { dashboard.onTabChanged(index); drawer.close() }
                onToggle: drawer.close()
                onLogout: logoutDialog.open()
            }
        }
    }

    Dialog {
        id: logoutDialog
        objectName: "logoutDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(400, screen.width - 32)
        modal: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Popups live in the overlay, outside the root view's theme.
        Material.theme: AppTheme.dark ? Material.Dark : Material.Light
        Material.accent: AppTheme.colors.primary
        Material.background: AppTheme.colors.dialog
        title: qsTr("sidebar.logout")
        contentItem: Label {
            text: qsTr("sidebar.logoutConfirm")
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurfaceVariant
        }
        footer: DialogButtonBox {
            Button {
                text: qsTr("settings.cancel")
                flat: true
                contentItem: Label {
                    text: parent.text
                    color: AppTheme.colors.primary
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmLogoutButton"
                text: qsTr("sidebar.logout")
                leftPadding: 20
                rightPadding: 20
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                contentItem: Label {
                    text: parent.text
                    color: "white"
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle { radius: 6; color: AppTheme.colors.error; implicitHeight: 40; implicitWidth: 100 }
            }
        }
        onAccepted: dashboard.handleLogout()
    }

    Popup {
        id: logoutProgress
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: dashboard.loggingOut
        background: Item {}
        contentItem: BusyIndicator { running: true }
    }

    Popup {
        id: detailsPopup
        objectName: "quickOpenDetails"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        padding: 20
        Material.theme: AppTheme.dark ? Material.Dark : Material.Light
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }
        background: Rectangle { radius: 12; color: AppTheme.colors.dialog }
        contentItem: Loader {
            id: detailsLoader
            Connections {
                target: detailsLoader.item
                ignoreUnknownSignals: true
                function onCloseRequested() { detailsPopup.close() }
            }
        }
        onClosed: {
            detailsLoader.source = ""
            dashboard.quickOpenDialogClosed()
        }
    }
}
