import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The dashboard's navigation column: the panel of a wide window (collapsed
// to pictograms or expanded) or the drawer of a compact one. It keeps no
// state; the dashboard hands it the current values.
Rectangle {
    id: sidebar
    property int selectedIndex: 2
    property bool isCollapsed: false
    property bool isMobile: false
    property int unreadSupportCount: 0
    signal itemSelected(int index)
    signal toggle()
    signal logout()

    readonly property bool expanded: isMobile || !isCollapsed
    readonly property color primary: AppTheme.colors.primary
    readonly property color onSurface: AppTheme.colors.onSurface
    readonly property color logoutRed: AppTheme.colors.error

    color: AppTheme.dark ? AppTheme.colors.surface : "white"
    clip: true
    // Set here, not only inherited: in the drawer the sidebar lives in the
    // window's overlay, outside the root view's theme and writing direction.
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.foreground: AppTheme.colors.onSurface
    Material.accent: AppTheme.colors.primary
    LayoutMirroring.enabled: Localization.rightToLeft
    LayoutMirroring.childrenInherit: true

    Rectangle {
        visible: !sidebar.isMobile
        anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
        width: 1
        color: AppTheme.colors.outline
    }

    component NavItem: Rectangle {
        id: item
        property int page
        property string glyph
        property string label
        property bool showUnreadDot: false
        readonly property bool selected: sidebar.selectedIndex === page
        objectName: "navItem" + page
        Layout.fillWidth: true
        implicitHeight: 44
        radius: 10
        color: selected ? Qt.rgba(sidebar.primary.r, sidebar.primary.g, sidebar.primary.b, AppTheme.dark ? 0.2 : 0.1)
                        : "transparent"
        Behavior on color { ColorAnimation { duration: 200 } }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: sidebar.expanded ? 12 : 0
            anchors.rightMargin: sidebar.expanded ? 12 : 0
            spacing: 12
            Item {
                Layout.alignment: sidebar.expanded ? Qt.AlignVCenter : Qt.AlignCenter
                Layout.fillWidth: !sidebar.expanded
                implicitWidth: 22
                implicitHeight: 22
                IconGlyph {
                    anchors.centerIn: parent
                    name: item.glyph
                    size: 20
                    color: item.selected ? sidebar.primary
                                         : Qt.rgba(sidebar.onSurface.r, sidebar.onSurface.g, sidebar.onSurface.b, AppTheme.dark ? 0.6 : 0.7)
                }
                Rectangle {
                    objectName: "unreadDot"
                    visible: item.showUnreadDot
                    width: 8; height: 8; radius: 4
                    color: "#EF4444"
                    anchors { top: parent.top; right: parent.right; rightMargin: sidebar.expanded ? -2 : 4 }
                }
            }
            Label {
                visible: sidebar.expanded
                Layout.fillWidth: true
                text: item.label
                elide: Text.ElideRight
                font.pixelSize: 14
                font.weight: item.selected ? Font.DemiBold : Font.Normal
                color: item.selected ? sidebar.primary
                                     : Qt.rgba(sidebar.onSurface.r, sidebar.onSurface.g, sidebar.onSurface.b, AppTheme.dark ? 0.7 : 0.8)
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: sidebar.itemSelected(item.page)
        }
    }

    component SideButton: Button {
        id: button
        property string glyph
        property string label
        property string tip
        property color tint: sidebar.onSurface
        Layout.fillWidth: true
        flat: true
        implicitHeight: 40
        ToolTip.visible: tip.length > 0 && hovered
        ToolTip.text: tip
        ToolTip.delay: 400
        background: Rectangle {
            radius: 8
            color: button.hovered ? Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.06) : "transparent"
            border.width: 1
            border.color: Qt.rgba(button.tint.r, button.tint.g, button.tint.b, button.tint === sidebar.logoutRed ? 1 : 0.25)
        }
        contentItem: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: button.label.length === 0 }
            IconGlyph { name: button.glyph; size: 18; color: button.tint }
            Label {
                visible: button.label.length > 0
                text: button.label
                color: button.tint
                elide: Text.ElideRight
                Layout.fillWidth: true
                font.pixelSize: 13
            }
            Item { Layout.fillWidth: button.label.length === 0 }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: sidebar.expanded ? 16 : 12
        spacing: 0

        // Header
        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            spacing: 12
            visible: sidebar.expanded
            BrandLogo { size: 32 }
            Label {
                Layout.fillWidth: true
                text: "Quorvel"
                font.pixelSize: 20
                font.bold: true
                color: sidebar.onSurface
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "sidebarToggle"
                font.family: "Material Icons"
                font.capitalization: Font.MixedCase
                font.pixelSize: 22
                text: sidebar.isMobile ? "close" : "menu_open"
                ToolTip.visible: hovered
                ToolTip.text: sidebar.isMobile ? qsTr("sidebar.closeSidebar") : qsTr("sidebar.collapse")
                onClicked: sidebar.toggle()
            }
        }
        ToolButton {
            objectName: "sidebarToggle"
            visible: !sidebar.expanded
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 16
            font.family: "Material Icons"
            font.capitalization: Font.MixedCase
            font.pixelSize: 22
            text: "menu"
            ToolTip.visible: hovered
            ToolTip.text: qsTr("sidebar.expand")
            onClicked: sidebar.toggle()
        }

        // Navigation items and the download button
        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: navColumn.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ColumnLayout {
                id: navColumn
                width: parent.width
                spacing: 8
                NavItem { page: 0; glyph: "receipt"; label: qsTr("sidebar.transactions") }
                NavItem { page: 1; glyph: "devices"; label: qsTr("sidebar.myDevices") }
                NavItem { page: 2; glyph: "send"; label: qsTr("sidebar.send") }
                NavItem { page: 4; glyph: "support_agent"; label: qsTr("sidebar.support"); showUnreadDot: sidebar.unreadSupportCount > 0 }
                NavItem { page: 5; glyph: "settings"; label: qsTr("sidebar.settings") }
                Item { implicitHeight: sidebar.isMobile ? 16 : 8 }
                Button {
                    objectName: "downloadButton"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: sidebar.expanded ? -1 : 44
                    implicitHeight: 44
                    flat: true
                    ToolTip.visible: !sidebar.expanded && hovered
                    ToolTip.text: qsTr("sidebar.getDesktopApp")
                    background: Rectangle {
                        radius: 8
                        color: sidebar.expanded ? "transparent" : Qt.rgba(sidebar.primary.r, sidebar.primary.g, sidebar.primary.b, 0.1)
                        border.width: sidebar.expanded ? 1 : 0
                        border.color: Qt.rgba(sidebar.primary.r, sidebar.primary.g, sidebar.primary.b, 0.5)
                    }
                    contentItem: Item {
                        implicitHeight: 24
                        IconGlyph {
                            visible: !sidebar.expanded
                            anchors.centerIn: parent
                            name: "desktop_windows"
                            color: sidebar.primary
                        }
                        Label {
                            visible: sidebar.expanded
                            anchors.verticalCenter: parent.verticalCenter
                            text: "💻 " + qsTr("sidebar.getDesktopApp")
                            font.bold: true
                            font.pixelSize: 13
                            color: sidebar.primary
                        }
                    }
                    onClicked: DashboardSidebarSupport.launchDownloadPage()
                }
                Item { implicitHeight: 8 }
            }
        }

        // Theme and language
        GridLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            columns: sidebar.expanded ? 2 : 1
            rowSpacing: 8
            columnSpacing: 8
            SideButton {
                objectName: "themeButton"
                Layout.preferredWidth: 1
                glyph: ThemeProvider.themeMode === ThemeProvider.Light ? "light_mode"
                     : ThemeProvider.themeMode === ThemeProvider.Dark ? "dark_mode" : "brightness_auto"
                label: sidebar.expanded ? qsTr("sidebar.theme") : ""
                tip: sidebar.expanded ? ""
                   : ThemeProvider.themeMode === ThemeProvider.Light ? qsTr("sidebar.lightMode")
                   : ThemeProvider.themeMode === ThemeProvider.Dark ? qsTr("sidebar.darkMode") : qsTr("sidebar.systemTheme")
                onClicked: ThemeProvider.toggleTheme()
            }
            Button {
                id: langButton
                objectName: "languageButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: 40
                flat: true
                ToolTip.visible: hovered
                ToolTip.text: qsTr("sidebar.changeLanguage")
                background: Rectangle {
                    radius: 8
                    color: "transparent"
                    border.width: sidebar.expanded ? 1 : 0
                    border.color: Qt.rgba(sidebar.onSurface.r, sidebar.onSurface.g, sidebar.onSurface.b, 0.25)
                }
                contentItem: RowLayout {
                    spacing: 6
                    Item { Layout.fillWidth: true }
                    IconGlyph { visible: sidebar.expanded; name: "language"; size: 18; color: sidebar.onSurface }
                    Label {
                        text: Localization.locale.split("_")[0].toUpperCase()
                        font.bold: true
                        color: sidebar.onSurface
                    }
                    Item { Layout.fillWidth: true }
                }
                onClicked: languageMenu.open()

                Menu {
                    id: languageMenu
                    objectName: "languageMenu"
                    y: -height
                    width: 280
                    // Kept inside the window; the list scrolls when it is taller.
                    margins: 12
                    focus: true
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                    Material.background: AppTheme.colors.dialog
                    Instantiator {
                        model: DashboardSidebarSupport.languages
                        delegate: MenuItem {
                            required property var modelData
                            objectName: "language_" + modelData.code
                            text: modelData.label
                            // One height for every script: a tall fallback font
                            // (Thai) must not grow its row or push its text down.
                            implicitHeight: 38
                            height: 38
                            topPadding: 0
                            bottomPadding: 0
                            contentItem: RowLayout {
                                Label {
                                    // Read left to right as written ("العربية (Arabic)"),
                                    // not reordered because the label starts in Arabic.
                                    text: "\u200E" + modelData.label
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    // Every row starts on the same side, whatever its script.
                                    horizontalAlignment: Text.AlignLeft
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                    color: sidebar.onSurface
                                }
                                IconGlyph {
                                    visible: Localization.locale === modelData.code
                                    name: "check"; size: 18; color: sidebar.primary
                                }
                            }
                            onTriggered: DashboardSidebarSupport.chooseLanguage(modelData.code)
                        }
                        onObjectAdded: (index, object) => languageMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => languageMenu.removeItem(object)
                    }
                }
            }
        }

        // Footer
        SideButton {
            objectName: "reportButton"
            glyph: "bug_report"
            label: sidebar.expanded ? qsTr("sidebar.reportBug") : ""
            tip: sidebar.expanded ? "" : qsTr("sidebar.reportBug")
            onClicked: DialogHost.openDialog("qrc:/Quorvel/ui/widgets/BugReportDialog.qml", {}, true)
        }
        Item { implicitHeight: sidebar.expanded ? 12 : 8 }
        SideButton {
            objectName: "logoutButton"
            glyph: "logout"
            tint: sidebar.logoutRed
            label: sidebar.expanded ? qsTr("sidebar.logout") : ""
            tip: sidebar.expanded ? "" : qsTr("sidebar.logout")
            onClicked: sidebar.logout()
        }
        Item { implicitHeight: 8 }
        Label {
            objectName: "versionText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            visible: text.length > 0
            text: DashboardSidebarSupport.versionText(DashboardSidebarSupport.version, !sidebar.expanded)
            font.pixelSize: 12
            color: Qt.rgba(sidebar.onSurface.r, sidebar.onSurface.g, sidebar.onSurface.b, 0.5)
        }
    }
}
