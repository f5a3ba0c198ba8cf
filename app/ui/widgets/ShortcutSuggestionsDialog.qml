import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The suggested combinations; a tap on one applies it. A tap outside closes.
Item {
    id: dialog
    objectName: "shortcutSuggestionsDialog"
    property var controller
    signal closeRequested()

    implicitWidth: Math.min(560, (parent ? parent.width : 560))
    implicitHeight: Math.min(520, column.implicitHeight)

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 12
        Label {
            Layout.fillWidth: true
            text: qsTr("client_custom.shortcut.suggested_shortcuts")
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: AppTheme.colors.onSurface
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: tiles.implicitHeight
            clip: true
            ColumnLayout {
                id: tiles
                width: parent.width
                spacing: 2
                Repeater {
                    model: dialog.controller ? dialog.controller.suggestions : []
                    ItemDelegate {
                        objectName: "suggestion_" + modelData
                        Layout.fillWidth: true
                        contentItem: RowLayout {
                            spacing: 12
                            IconGlyph { name: "keyboard"; color: AppTheme.colors.onSurfaceVariant }
                            Label {
                                Layout.fillWidth: true
                                text: dialog.controller.display(modelData)
                                textFormat: Text.PlainText
                                color: AppTheme.colors.onSurface
                            }
                        }
                        onClicked: {
                            const controller = dialog.controller
                            dialog.closeRequested()
                            controller.applySuggestion(modelData)
                        }
                    }
                }
            }
        }
        Button {
            Layout.alignment: Qt.AlignRight
            flat: true
            font.capitalization: Font.MixedCase
            text: qsTr("settings.close")
            onClicked: dialog.closeRequested()
        }
    }
}
