import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The screen of "/device-setup": this computer as the account knows it,
// then its name, short name, pictogram and colour, then the dashboard.
Page {
    id: screen
    objectName: "deviceSetupScreen"
    readonly property bool compact: Breakpoints.isCompact(width)
    readonly property alias setupState: setup
    background: Rectangle { color: AppTheme.colors.pageBackground }

    DeviceSetupState { id: setup }
    Component.onCompleted: setup.start()

    ScrollView {
        id: scroll
        objectName: "setupScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        ColumnLayout {
            width: Math.min(500, scroll.availableWidth - 32)
            x: (scroll.availableWidth - width) / 2
            spacing: 14
            Item { implicitHeight: 24 }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 10
                BrandLogo { size: 48 }
                Label { text: "Quorvel"; font.bold: true; font.pixelSize: 26; color: AppTheme.colors.onSurface }
            }
            Rectangle {
                objectName: "setupPreview"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 88
                implicitHeight: 88
                radius: 44
                color: Qt.rgba(setup.selectedColor.r, setup.selectedColor.g, setup.selectedColor.b, 0.15)
                border.color: setup.selectedColor
                border.width: 2
                IconGlyph { anchors.centerIn: parent; name: setup.selectedIcon; size: 44; color: setup.selectedColor }
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("client_custom.device_setup.set_up_title")
                font.pixelSize: 22
                font.bold: true
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurface
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("client_custom.device_setup.set_up_desc")
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurfaceVariant
            }

            // The detected device.
            Rectangle {
                objectName: "detectedDeviceCard"
                visible: setup.detectedRows.length > 0
                Layout.fillWidth: true
                implicitHeight: detected.implicitHeight + 28
                radius: AppTheme.cardRadius
                color: AppTheme.colors.card
                border.color: AppTheme.colors.outline
                ColumnLayout {
                    id: detected
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 6
                    RowLayout {
                        spacing: 8
                        IconGlyph { name: "info_outline"; size: 20; color: AppTheme.colors.primary }
                        Label {
                            text: qsTr("client_custom.device_setup.detected_device")
                            font.weight: Font.DemiBold
                            color: AppTheme.colors.onSurface
                        }
                    }
                    Repeater {
                        model: setup.detectedRows
                        delegate: RowLayout {
                            required property var modelData
                            spacing: 8
                            Label {
                                Layout.preferredWidth: 80
                                text: modelData.label + ":"
                                color: AppTheme.colors.onSurfaceVariant
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                text: modelData.value
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: AppTheme.colors.onSurface
                            }
                        }
                    }
                }
            }

            Label { text: qsTr("client_custom.device_setup.device_name"); font.weight: Font.DemiBold; color: AppTheme.colors.onSurface }
            TextField {
                id: nameField
                objectName: "deviceNameField"
                Layout.fillWidth: true
                maximumLength: 50
                leftPadding: 40
                placeholderText: qsTr("client_custom.device_setup.name_hint")
                text: setup.deviceName
                onTextEdited: setup.deviceName = text
                IconGlyph {
                    name: "devices"; size: 20; color: AppTheme.colors.onSurfaceVariant
                    anchors.verticalCenter: parent.verticalCenter
                    x: nameField.mirrored ? parent.width - width - 12 : 12
                }
            }
            Label {
                objectName: "deviceNameCounter"
                Layout.alignment: Qt.AlignRight
                text: nameField.length + "/50"
                font.pixelSize: 11
                color: AppTheme.colors.onSurfaceVariant
            }
            Label { text: qsTr("client_custom.device_setup.short_name"); font.weight: Font.DemiBold; color: AppTheme.colors.onSurface }
            Label {
                Layout.fillWidth: true
                text: qsTr("client_custom.device_setup.short_name_desc")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: AppTheme.colors.onSurfaceVariant
            }
            TextField {
                id: shortField
                objectName: "deviceShortNameField"
                Layout.fillWidth: true
                leftPadding: 40
                inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                placeholderText: qsTr("client_custom.device_setup.short_name_hint")
                text: setup.shortName
                onTextEdited: setup.shortName = text
                IconGlyph {
                    name: "label"; size: 20; color: AppTheme.colors.onSurfaceVariant
                    anchors.verticalCenter: parent.verticalCenter
                    x: shortField.mirrored ? parent.width - width - 12 : 12
                }
            }

            Label { text: qsTr("client_custom.device_setup.choose_icon"); font.weight: Font.DemiBold; color: AppTheme.colors.onSurface }
            GridLayout {
                Layout.fillWidth: true
                columns: 4
                rowSpacing: 10
                columnSpacing: 10
                Repeater {
                    model: setup.iconChoices
                    delegate: AbstractButton {
                        required property var modelData
                        readonly property bool chosen: modelData.icon === setup.selectedIcon
                        objectName: "setupIcon_" + modelData.icon
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: screen.compact ? 72 : 80
                        onClicked: setup.selectedIcon = modelData.icon
                        background: Rectangle {
                            radius: 12
                            color: parent.chosen ? Qt.rgba(setup.selectedColor.r, setup.selectedColor.g, setup.selectedColor.b, 0.1)
                                                 : "transparent"
                            border.color: parent.chosen ? setup.selectedColor : AppTheme.colors.outline
                            border.width: parent.chosen ? 2 : 1
                        }
                        contentItem: ColumnLayout {
                            spacing: 4
                            IconGlyph {
                                Layout.alignment: Qt.AlignHCenter
                                name: modelData.icon
                                size: 26
                                color: parent.parent.chosen ? setup.selectedColor : AppTheme.colors.onSurface
                            }
                            Label {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                text: qsTr(modelData.labelKey)
                                elide: Text.ElideRight
                                font.pixelSize: 11
                                font.weight: parent.parent.chosen ? Font.DemiBold : Font.Normal
                                color: parent.parent.chosen ? setup.selectedColor : AppTheme.colors.onSurface
                            }
                        }
                    }
                }
            }

            Label { text: qsTr("client_custom.device_setup.choose_color"); font.weight: Font.DemiBold; color: AppTheme.colors.onSurface }
            GridLayout {
                Layout.alignment: Qt.AlignHCenter
                columns: 6
                rowSpacing: 12
                columnSpacing: 14
                Repeater {
                    model: setup.palette
                    delegate: AbstractButton {
                        required property color modelData
                        required property int index
                        readonly property bool chosen: Qt.colorEqual(modelData, setup.selectedColor)
                        objectName: "setupSwatch_" + index
                        implicitWidth: 40
                        implicitHeight: 40
                        onClicked: setup.selectedColor = modelData
                        background: Item {
                            Rectangle {
                                anchors.centerIn: parent
                                width: parent.width + 8
                                height: width
                                radius: width / 2
                                visible: parent.parent.chosen
                                color: Qt.rgba(modelData.r, modelData.g, modelData.b, 0.3)
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: width / 2
                                color: modelData
                                border.width: parent.parent.chosen ? 3 : 0
                                border.color: "white"
                            }
                        }
                        contentItem: IconGlyph {
                            visible: parent.chosen
                            name: "check"
                            size: 20
                            color: "white"
                        }
                    }
                }
            }

            Button {
                objectName: "continueButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                enabled: !setup.isRegistering
                highlighted: true
                implicitHeight: 48
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    BusyIndicator { visible: setup.isRegistering; running: visible; implicitWidth: 22; implicitHeight: 22 }
                    IconGlyph { visible: !setup.isRegistering; name: "check"; size: 18; color: "white" }
                    Label {
                        text: setup.isRegistering ? qsTr("client_custom.device_setup.setting_up") : qsTr("client_custom.device_setup.continue")
                        color: "white"
                        font.weight: Font.DemiBold
                    }
                    Item { Layout.fillWidth: true }
                }
                onClicked: setup.registerDevice()
            }
            Item { implicitHeight: 32 }
        }
    }
}
