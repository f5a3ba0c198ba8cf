import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Start at login, for this computer. The switch shows what the system
// holds after each change, so a refused entry never looks switched on.
SettingsCard {
    id: section
    objectName: "startupSection"
    required property DesktopSectionsState desktop

    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 44
            implicitHeight: 44
            radius: 12
            color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.12)
            IconGlyph {
                anchors.centerIn: parent
                name: "play_arrow"
                size: 26
                color: AppTheme.colors.primary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            RowLayout {
                spacing: 6
                Label {
                    text: qsTr("settings.launch_startup")
                    color: AppTheme.colors.onSurface
                    font.pixelSize: 19
                    font.weight: Font.DemiBold
                }
                IconGlyph {
                    id: info
                    objectName: "startupInfo"
                    name: "info_outline"
                    size: 18
                    color: AppTheme.colors.onSurfaceVariant
                    HoverHandler { id: infoHover }
                    ToolTip.visible: infoHover.hovered
                    ToolTip.text: "Launches minimized to tray so shortcuts work immediately after login."
                }
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("settings.launch_desc")
                color: AppTheme.colors.onSurfaceVariant
                font.pixelSize: 13
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("settings.launch_note")
                color: AppTheme.colors.onSurfaceVariant
                font.pixelSize: 11
            }
        }
        Switch {
            objectName: "startupSwitch"
            enabled: section.desktop.startupSupported
            checked: section.desktop.startupEnabled
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => section.desktop.startupEnabled)
                section.desktop.flipStartup(wanted)
            }
        }
    }
}
