import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The editor of one global hot key; the settings page places two of them.
ColumnLayout {
    id: editor
    objectName: "shortcutConfigWidget"
    property alias kind: controller.kind
    property string title
    property string description
    signal shortcutChanged()

    spacing: 10

    ShortcutConfigController {
        id: controller
        onShortcutChanged: editor.shortcutChanged()
    }
    readonly property alias controller: controller

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: editor.title
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurface
            }
            Label {
                Layout.fillWidth: true
                text: editor.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: AppTheme.colors.onSurfaceVariant
            }
        }
        BusyIndicator {
            visible: controller.saving
            running: visible
            implicitWidth: 24
            implicitHeight: 24
        }
        Switch {
            objectName: "shortcutSwitch"
            visible: !controller.saving
            checked: controller.kindEnabled
            onToggled: {
                const wanted = checked
                // The switch shows the service's flag, whatever was asked.
                checked = Qt.binding(() => controller.kindEnabled)
                controller.toggleEnabled(wanted)
            }
        }
    }

    RowLayout {
        visible: controller.kindEnabled
        Layout.fillWidth: true
        spacing: 10
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 48
            radius: 10
            color: AppTheme.colors.fieldFill
            border.width: controller.editing ? 2 : 1
            border.color: controller.editing ? AppTheme.colors.primary : AppTheme.colors.outlineVariant
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 4
                Label {
                    id: field
                    objectName: "shortcutField"
                    Layout.fillWidth: true
                    focus: controller.editing
                    text: controller.editing ? qsTr("settings.press_keys") : controller.fieldText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: controller.editing ? AppTheme.colors.onSurfaceVariant : AppTheme.colors.onSurface
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Escape && controller.editing) {
                            controller.cancelEditing()
                            event.accepted = true
                            return
                        }
                        event.accepted = controller.handleKeyPress(event.key, event.modifiers)
                    }
                }
                ToolButton {
                    objectName: "shortcutEditButton"
                    contentItem: IconGlyph {
                        name: controller.editing ? "close" : "edit"
                        color: AppTheme.colors.onSurfaceVariant
                    }
                    onClicked: {
                        if (controller.editing) {
                            controller.cancelEditing()
                        } else {
                            controller.startEditing()
                            field.forceActiveFocus()
                        }
                    }
                }
            }
        }
        Button {
            objectName: "shortcutSuggestionsButton"
            flat: true
            font.capitalization: Font.MixedCase
            text: qsTr("settings.suggestions")
            onClicked: DialogHost.openDialog(Qt.resolvedUrl("ShortcutSuggestionsDialog.qml"),
                                             { controller: controller }, true)
        }
    }

    Rectangle {
        visible: controller.kindEnabled
        Layout.fillWidth: true
        implicitHeight: activeRow.implicitHeight + 20
        radius: 10
        color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.08)
        RowLayout {
            id: activeRow
            anchors.fill: parent
            anchors.margins: 10
            spacing: 8
            IconGlyph { name: "info"; color: AppTheme.colors.primary }
            Label {
                objectName: "shortcutActive"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: AppTheme.colors.onSurface
                // qsTr, not Localization.tr: only qsTr bindings are evaluated
                // again when the language changes. Without a loaded table
                // qsTr answers the key, which has no place for the argument.
                text: {
                    const hint = qsTr(controller.kind === "open_send" ? "client_custom.shortcut.shortcut_active_send"
                                                                      : "client_custom.shortcut.shortcut_active_app");
                    return hint.indexOf("%1") >= 0 ? hint.arg(controller.display(controller.currentShortcut)) : hint;
                }
            }
        }
    }
}
