import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Light, dark or the system's choice. The mark follows the shared theme
// mode, so the sidebar's toggle moves it too; a tap sets the mode at once.
SettingsCard {
    id: section
    objectName: "appearanceSection"

    GridLayout {
        Layout.fillWidth: true
        columns: section.isMobile ? 1 : 2
        columnSpacing: 16
        rowSpacing: 12
        Rectangle {
            implicitWidth: 44
            implicitHeight: 44
            radius: 12
            color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.12)
            IconGlyph {
                anchors.centerIn: parent
                name: "palette"
                size: 24
                color: AppTheme.colors.primary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                text: qsTr("settings.appearance")
                color: AppTheme.colors.onSurface
                font.pixelSize: section.isMobile ? 17 : 19
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("settings.choose_theme")
                color: AppTheme.colors.onSurfaceVariant
                font.pixelSize: 13
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: rows.implicitHeight
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: AppTheme.colors.outline
        clip: true

        ColumnLayout {
            id: rows
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
            Repeater {
                model: [
                    { mode: ThemeProvider.Light, icon: "light_mode", title: qsTr("settings.light"), subtitle: "" },
                    { mode: ThemeProvider.Dark, icon: "dark_mode", title: qsTr("settings.dark"), subtitle: "" },
                    { mode: ThemeProvider.System, icon: "brightness_auto", title: qsTr("settings.system"),
                      subtitle: qsTr("settings.match_system") }
                ]
                delegate: ColumnLayout {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property bool chosen: ThemeProvider.themeMode === modelData.mode
                    Layout.fillWidth: true
                    spacing: 0
                    Rectangle {
                        visible: row.index > 0
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: AppTheme.colors.outline
                    }
                    ItemDelegate {
                        objectName: "themeRow" + row.index
                        Layout.fillWidth: true
                        onClicked: ThemeProvider.setThemeMode(row.modelData.mode)
                        contentItem: RowLayout {
                            spacing: 14
                            IconGlyph {
                                name: row.modelData.icon
                                size: 22
                                color: row.chosen ? AppTheme.colors.primary : AppTheme.colors.onSurfaceVariant
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    // Filled, so a row without a subtitle
                                    // keeps its title at the start.
                                    Layout.fillWidth: true
                                    text: row.modelData.title
                                    color: row.chosen ? AppTheme.colors.primary : AppTheme.colors.onSurface
                                    font.pixelSize: 15
                                    font.weight: row.chosen ? Font.DemiBold : Font.Normal
                                }
                                Label {
                                    visible: row.modelData.subtitle !== ""
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    text: row.modelData.subtitle
                                    color: AppTheme.colors.onSurfaceVariant
                                    font.pixelSize: 12
                                }
                            }
                            IconGlyph {
                                objectName: "themeMark"
                                name: row.chosen ? "check_circle" : "radio_button_unchecked"
                                size: 22
                                color: row.chosen ? AppTheme.colors.primary : AppTheme.colors.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }
    }
}
