import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Six fixed tips on choosing a hot key. A tap outside closes it too.
Item {
    id: dialog
    objectName: "shortcutTipsDialog"
    signal closeRequested()

    implicitWidth: 520
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 14
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            IconGlyph {
                Layout.alignment: Qt.AlignTop
                name: "lightbulb"
                size: 24
                color: "#F5A623"
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("settings.tips_shortcuts")
                color: AppTheme.colors.onSurface
                font.pixelSize: 19
                font.weight: Font.DemiBold
            }
        }
        Repeater {
            model: [
                { icon: "keyboard_command_key", text: qsTr("settings.tip_modifiers") },
                { icon: "block", text: qsTr("settings.tip_single_keys") },
                { icon: "content_paste_off", text: qsTr("settings.tip_reserved") },
                { icon: "autorenew", text: qsTr("settings.tip_background") },
                { icon: "public", text: qsTr("settings.tip_global") },
                { icon: "desktop_windows", text: qsTr("settings.tip_desktop_only") }
            ]
            delegate: RowLayout {
                required property var modelData
                objectName: "tipRow"
                Layout.fillWidth: true
                spacing: 10
                IconGlyph {
                    objectName: "tipIcon"
                    Layout.alignment: Qt.AlignTop
                    name: modelData.icon
                    size: 18
                    color: AppTheme.colors.onSurfaceVariant
                }
                Label {
                    objectName: "tipText"
                    Layout.fillWidth: true
                    // Turns with the layout, so a tip holding Latin key names
                    // still starts by its icon on a right-to-left page.
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    text: modelData.text
                    color: AppTheme.colors.onSurface
                }
            }
        }
        Button {
            objectName: "tipsCloseButton"
            Layout.alignment: Qt.AlignRight
            flat: true
            font.capitalization: Font.MixedCase
            text: qsTr("settings.close")
            onClicked: dialog.closeRequested()
        }
    }
}
