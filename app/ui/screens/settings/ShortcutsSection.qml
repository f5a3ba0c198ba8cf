import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The global hot keys: the master switch, and while it is on the editors
// of the two actions. A refused switch-on returns to the service's state.
SettingsCard {
    id: section
    objectName: "shortcutsSection"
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
                name: "keyboard"
                size: 24
                color: AppTheme.colors.primary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("settings.global_shortcuts")
                color: AppTheme.colors.onSurface
                font.pixelSize: 19
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("settings.global_shortcuts_desc")
                color: AppTheme.colors.onSurfaceVariant
                font.pixelSize: 13
            }
        }
        Button {
            objectName: "shortcutTipsButton"
            Layout.alignment: Qt.AlignTop
            flat: false
            highlighted: false
            font.capitalization: Font.MixedCase
            Material.background: AppTheme.colors.primaryContainer
            Material.foreground: AppTheme.colors.primary
            icon.width: 0
            contentItem: RowLayout {
                spacing: 6
                IconGlyph { name: "lightbulb_outline"; size: 18; color: AppTheme.colors.primary }
                Label { text: qsTr("settings.tips"); color: AppTheme.colors.primary; font.weight: Font.Medium }
            }
            onClicked: section.desktop.showShortcutTips()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("settings.enable_global_shortcuts")
                color: AppTheme.colors.onSurface
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("settings.enable_global_shortcuts_desc")
                color: AppTheme.colors.onSurfaceVariant
                font.pixelSize: 13
            }
        }
        Switch {
            objectName: "shortcutsMasterSwitch"
            checked: section.desktop.shortcutsEnabled
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => section.desktop.shortcutsEnabled)
                section.desktop.flipShortcuts(wanted)
            }
        }
    }

    // Made only while the master switch is on: an editor that goes away
    // ends a recording it had started.
    Loader {
        objectName: "shortcutEditors"
        Layout.fillWidth: true
        active: section.desktop.shortcutsEnabled
        visible: active
        sourceComponent: ColumnLayout {
            spacing: 20
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.colors.outline }
            ShortcutConfigWidget {
                objectName: "openAppEditor"
                Layout.fillWidth: true
                kind: "open_app"
                title: qsTr("settings.open_app_shortcut_title")
                description: qsTr("settings.open_app_shortcut_desc")
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.colors.outline }
            ShortcutConfigWidget {
                objectName: "openSendEditor"
                Layout.fillWidth: true
                kind: "open_send"
                title: qsTr("settings.open_send_shortcut_title")
                description: qsTr("settings.open_send_shortcut_desc")
            }
        }
    }
}
