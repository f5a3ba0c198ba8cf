import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// "/quick-share": what another start of the program handed over, sent to
// the chosen devices. Layout only; the rules live in QuickShareScreenState.
Page {
    id: page
    objectName: "quickShareScreen"
    property var text: null
    property var files: null
    property var sourceApp: null
    property bool backToOpener: false
    readonly property alias state: shareState
    background: Rectangle { color: AppTheme.colors.pageBackground }

    QuickShareScreenState {
        id: shareState
        backToOpener: page.backToOpener
        Component.onCompleted: start(page.text, page.files, page.sourceApp)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: qsTr("client_custom.quick_share.share_with_quorvel")
                font.pixelSize: 22
                font.bold: true
                color: AppTheme.colors.onSurface
            }
            RoundButton {
                objectName: "closeButton"
                text: "close"
                font.family: "Material Icons"
                font.capitalization: Font.MixedCase
                onClicked: shareState.close()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: previewRow.implicitHeight + 32
            radius: AppTheme.cardRadius
            color: AppTheme.colors.card
            border.color: AppTheme.colors.outlineVariant
            RowLayout {
                id: previewRow
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 16 }
                spacing: 12
                IconGlyph { name: shareState.previewIcon; color: AppTheme.colors.primary; size: 28 }
                Label {
                    objectName: "previewText"
                    Layout.fillWidth: true
                    text: shareState.previewText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: AppTheme.colors.onSurface
                }
            }
        }

        Label { text: qsTr("client_custom.quick_share.my_devices"); font.bold: true; color: AppTheme.colors.onSurface }

        BusyIndicator { visible: shareState.loading; Layout.alignment: Qt.AlignHCenter }
        Label {
            visible: !shareState.loading && shareState.devices.length === 0
            text: qsTr("client_custom.quick_share.no_devices_found")
            color: AppTheme.colors.onSurfaceVariant
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !shareState.loading
            clip: true
            spacing: 8
            model: shareState.devices
            delegate: Rectangle {
                required property var modelData
                required property int index
                width: ListView.view.width
                implicitHeight: 56
                radius: 12
                opacity: modelData.isCurrent ? 0.4 : 1
                color: modelData.chosen ? Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.08)
                                        : AppTheme.colors.card
                border.color: AppTheme.colors.outlineVariant
                RowLayout {
                    anchors { fill: parent; leftMargin: 14; rightMargin: 14 }
                    spacing: 12
                    IconGlyph { name: modelData.icon; color: AppTheme.colors.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppTheme.colors.onSurface
                        }
                        Label { text: modelData.type; font.pixelSize: 12; color: AppTheme.colors.onSurfaceVariant }
                    }
                    IconGlyph {
                        name: modelData.chosen ? "check_circle" : "radio_button_unchecked"
                        color: modelData.chosen ? AppTheme.colors.primary : AppTheme.colors.outline
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !modelData.isCurrent
                    onClicked: shareState.toggleDevice(modelData.id)
                }
            }
        }

        BusyButton {
            objectName: "sendButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: false
            Layout.preferredWidth: 260
            visible: shareState.chosenCount > 0
            enabled: !shareState.sending
            busy: shareState.sending
            text: Localization.tr("client_custom.quick_share.send_to_recipients",
                                  [shareState.chosenCount, shareState.chosenCount < 2 ? "" : "s"])
            onClicked: shareState.send()
        }
    }
}
