import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Dashboard page 5: the account's settings in one scrolling column, at most
// 1000 wide. A compact window (up to 768) shows no desktop sections.
Page {
    id: screen
    objectName: "settingsScreen"
    readonly property alias settingsState: page
    // The window's width decides the classes, not the page's own.
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property bool isMobile: page.isCompactPage(windowWidth)
    readonly property bool compactFields: page.isCompactField(windowWidth)
    readonly property int margin: page.pageMargin(windowWidth)

    background: Rectangle { color: AppTheme.colors.pageBackground }

    SettingsScreenState { id: page }
    DesktopSectionsState { id: desktopSections }
    readonly property alias desktopState: desktopSections
    Component.onCompleted: {
        page.start()
        desktopSections.start()
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: column
            objectName: "settingsColumn"
            width: Math.min(scroller.availableWidth - 2 * screen.margin,
                            screen.isMobile ? scroller.availableWidth : 1000 - 2 * screen.margin)
            x: (scroller.availableWidth - width) / 2
            y: screen.margin
            spacing: screen.isMobile ? 16 : 24

            // Header: the title and a breadcrumb.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    objectName: "settingsTitle"
                    text: qsTr("settings.my_account")
                    color: AppTheme.colors.onSurface
                    font.pixelSize: screen.isMobile ? 24 : 32
                    font.weight: Font.Bold
                }
                RowLayout {
                    spacing: 4
                    Label {
                        text: qsTr("settings.my_account")
                        color: AppTheme.colors.primary
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                    IconGlyph {
                        name: LayoutMirroring.enabled || Qt.application.layoutDirection === Qt.RightToLeft
                              ? "chevron_left" : "chevron_right"
                        size: 16
                        color: AppTheme.colors.onSurfaceVariant
                    }
                    Label {
                        text: qsTr("settings.general")
                        color: AppTheme.colors.onSurfaceVariant
                        font.pixelSize: 13
                    }
                }
            }

            // Profile overview: the avatar (initials or a person) and the name.
            SettingsCard {
                objectName: "profileOverviewCard"
                isMobile: screen.isMobile
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    Rectangle {
                        objectName: "profileAvatar"
                        readonly property int size: screen.isMobile ? 56 : 72
                        implicitWidth: size
                        implicitHeight: size
                        radius: size / 2
                        gradient: Gradient {
                            GradientStop { position: 0; color: AppTheme.colors.primary }
                            GradientStop { position: 1; color: Qt.darker(AppTheme.colors.primary, 1.35) }
                        }
                        Label {
                            objectName: "avatarInitials"
                            anchors.centerIn: parent
                            visible: page.cardInitials !== ""
                            text: page.cardInitials
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: parent.size * 0.36
                            font.weight: Font.Bold
                        }
                        IconGlyph {
                            anchors.centerIn: parent
                            visible: page.cardInitials === ""
                            name: "person"
                            size: parent.size * 0.5
                            color: "white"
                        }
                    }
                    Label {
                        objectName: "profileName"
                        Layout.fillWidth: true
                        text: page.cardName !== "" ? page.cardName : qsTr("settings.user_name")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: AppTheme.colors.onSurface
                        font.pixelSize: screen.isMobile ? 18 : 22
                        font.weight: Font.DemiBold
                    }
                }
            }

            AccountDetailsSection {
                page: page
                isMobile: screen.isMobile
                compactFields: screen.compactFields
            }

            SecuritySection {
                isMobile: screen.isMobile
                email: page.email
                totpEnabled: page.totpEnabled
                onMfaChanged: page.refreshMfaStatus()
                onChangePassword: DialogHost.openDialog(
                    "qrc:/Quorvel/ui/screens/settings/ChangePasswordDialog.qml", { page: page }, false)
                onChangeEmail: DialogHost.openDialog(
                    "qrc:/Quorvel/ui/screens/settings/ChangeEmailDialog.qml",
                    { page: page, currentEmail: page.email }, false)
            }

            AppearanceSection {
                isMobile: screen.isMobile
            }

            // This computer's own settings: wide windows only.
            StartupSection {
                visible: !screen.isMobile
                desktop: desktopSections
            }
            Loader {
                // The hot-key editors exist only while the section is shown.
                Layout.fillWidth: true
                active: !screen.isMobile
                visible: active
                sourceComponent: ShortcutsSection { desktop: desktopSections }
            }

            DangerZoneSection {
                isMobile: screen.isMobile
            }

            Item { implicitHeight: screen.margin }
        }
    }
}
