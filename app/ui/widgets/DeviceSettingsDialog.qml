import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// A device's name, short name, notifications, pictogram and colour, saved
// together. The switch, tile and swatch choices stay here until Save; the
// end of a save closes this dialog.
Item {
    id: dialog
    objectName: "deviceSettingsDialog"
    property QtObject screenState
    // From DevicesScreenState.settingsStart(): id, title, name, shortName, push, icon, color.
    property var start: ({})
    property bool push: start.push !== undefined ? start.push : true
    property string icon: start.icon || "phone_iphone"
    property color workingColor: start.color !== undefined ? start.color : "#FF00BCD4"
    readonly property bool compact: Window.width > 0 && Breakpoints.isCompact(Window.width)
    readonly property int tile: compact ? 36 : 44
    readonly property int swatch: compact ? 24 : 28
    signal closeRequested()
    // Dialogs live in the overlay, outside the root view's accent.
    Material.accent: AppTheme.colors.primary

    implicitWidth: Math.min(460, Window.width > 0 ? Window.width - 48 : 460)
    implicitHeight: Math.min(column.implicitHeight, Window.height > 0 ? Window.height - 120 : column.implicitHeight)

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        ColumnLayout {
            id: column
            width: dialog.width
            spacing: dialog.compact ? 10 : 14

            Label {
                objectName: "deviceSettingsTitle"
                Layout.fillWidth: true
                text: dialog.start.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: dialog.compact ? 16 : 18
                font.bold: true
                color: AppTheme.colors.onSurface
            }
            // A label of its own: the placeholder vanishes once the field
            // holds the name, which it always does here.
            Label {
                objectName: "settingsNameLabel"
                Layout.fillWidth: true
                text: qsTr("devices.device_name")
                font.pixelSize: dialog.compact ? 12 : 13
                font.weight: Font.DemiBold
                color: AppTheme.colors.onSurfaceVariant
            }
            TextField {
                id: nameField
                objectName: "settingsNameField"
                Layout.fillWidth: true
                Layout.topMargin: dialog.compact ? -6 : -10
                Accessible.name: qsTr("devices.device_name")
                placeholderText: qsTr("devices.device_name")
                text: dialog.start.name || ""
                font.pixelSize: dialog.compact ? 13 : 14
            }
            Label {
                objectName: "settingsShortNameLabel"
                Layout.fillWidth: true
                text: qsTr("devices.short_name")
                font.pixelSize: dialog.compact ? 12 : 13
                font.weight: Font.DemiBold
                color: AppTheme.colors.onSurfaceVariant
            }
            TextField {
                id: shortField
                objectName: "settingsShortNameField"
                Layout.fillWidth: true
                Layout.topMargin: dialog.compact ? -6 : -10
                Accessible.name: qsTr("devices.short_name")
                placeholderText: qsTr("devices.short_name_hint")
                text: dialog.start.shortName || ""
                inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                font.pixelSize: dialog.compact ? 13 : 14
                onTextEdited: {
                    const kept = dialog.screenState.filterShortName(text)
                    if (kept !== text)
                        text = kept
                }
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("devices.short_name_helper")
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: AppTheme.colors.onSurfaceVariant
            }
            RowLayout {
                Layout.fillWidth: true
                IconGlyph { name: "notifications"; size: 20; color: AppTheme.colors.onSurfaceVariant }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("devices.push_notifications")
                    color: AppTheme.colors.onSurface
                    wrapMode: Text.Wrap
                }
                Switch {
                    objectName: "settingsPushSwitch"
                    checked: dialog.push
                    onToggled: dialog.push = checked
                }
            }
            Label { text: qsTr("devices.icon"); font.weight: Font.DemiBold; color: AppTheme.colors.onSurface }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: dialog.screenState ? dialog.screenState.settingsIconChoices : []
                    delegate: AbstractButton {
                        required property string modelData
                        readonly property bool chosen: modelData === dialog.icon
                        objectName: "settingsIcon_" + modelData
                        width: dialog.tile
                        height: dialog.tile
                        onClicked: dialog.icon = modelData
                        background: Rectangle {
                            radius: 8
                            color: parent.chosen ? Qt.rgba(dialog.workingColor.r, dialog.workingColor.g, dialog.workingColor.b, 0.15)
                                                 : AppTheme.colors.surfaceContainerHighest
                            border.color: parent.chosen ? dialog.workingColor : AppTheme.colors.outline
                            border.width: parent.chosen ? 2 : 1
                        }
                        contentItem: IconGlyph {
                            name: modelData
                            size: dialog.tile / 2
                            color: parent.chosen ? dialog.workingColor : AppTheme.colors.onSurfaceVariant
                        }
                    }
                }
            }
            Label { text: qsTr("devices.color"); font.weight: Font.DemiBold; color: AppTheme.colors.onSurface }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: dialog.screenState ? dialog.screenState.palette : []
                    delegate: AbstractButton {
                        required property color modelData
                        required property int index
                        readonly property bool chosen: Qt.colorEqual(modelData, dialog.workingColor)
                        objectName: "settingsSwatch_" + index
                        width: dialog.swatch
                        height: dialog.swatch
                        onClicked: dialog.workingColor = modelData
                        background: Rectangle {
                            radius: width / 2
                            color: modelData
                            border.width: 3
                            border.color: parent.chosen ? "black" : "white"
                        }
                    }
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button {
                    objectName: "settingsCancel"
                    flat: true
                    text: qsTr("devices.cancel")
                    onClicked: dialog.closeRequested()
                }
                Button {
                    objectName: "settingsSave"
                    highlighted: true
                    text: qsTr("devices.save")
                    onClicked: dialog.screenState.saveDeviceSettings(dialog.start.id, nameField.text, shortField.text,
                                                                     dialog.push, dialog.icon, dialog.workingColor, dialog)
                }
            }
        }
    }
}
