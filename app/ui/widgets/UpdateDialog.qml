import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The mandatory update: no close control, and a click beside it does
// nothing. Its texts are fixed English ones.
Item {
    id: dialog
    objectName: "updateDialog"
    property string newVersion
    property string downloadUrl
    property string changelogText

    implicitWidth: 420
    implicitHeight: column.implicitHeight

    UpdateDialogController {
        id: controller
        newVersion: dialog.newVersion
        changelogText: dialog.changelogText
    }

    readonly property int phase: controller.phase
    readonly property bool opened: phase === UpdateDialogController.Opened

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 14

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 72
            implicitHeight: 72
            radius: 36
            color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.12)
            IconGlyph {
                anchors.centerIn: parent
                size: 36
                name: dialog.opened ? "check_circle" : "system_update"
                color: AppTheme.colors.primary
            }
        }
        Label {
            objectName: "updateTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: dialog.opened ? "Download Page Opened" : "Update Available!"
            font.pixelSize: 22
            font.weight: Font.Bold
            color: AppTheme.colors.onSurface
        }
        Label {
            objectName: "updateText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: dialog.opened ? "Opened the download page for Quorvel v" + dialog.newVersion
                                : "Quorvel v" + dialog.newVersion + " is ready to install"
            font.pixelSize: 16
            color: AppTheme.colors.onSurface
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: dialog.opened ? "Install the new version, then start Quorvel again"
                                : "This update is required to continue using Quorvel"
            font.pixelSize: 13
            color: AppTheme.colors.onSurfaceVariant
        }
        Rectangle {
            objectName: "changelogBox"
            visible: !dialog.opened && dialog.changelogText.length > 0
            Layout.fillWidth: true
            Layout.maximumHeight: 200
            implicitHeight: changelogColumn.implicitHeight + 24
            radius: 10
            color: AppTheme.colors.surfaceContainerHighest
            clip: true
            ColumnLayout {
                id: changelogColumn
                anchors.fill: parent
                anchors.margins: 12
                spacing: 6
                Label {
                    text: "What's New:"
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: AppTheme.colors.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    text: dialog.changelogText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppTheme.colors.onSurfaceVariant
                }
            }
        }
        Rectangle {
            objectName: "errorBox"
            visible: controller.error.length > 0
            Layout.fillWidth: true
            implicitHeight: errorRow.implicitHeight + 20
            radius: 10
            color: AppTheme.colors.errorContainer
            RowLayout {
                id: errorRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8
                IconGlyph { name: "error"; color: AppTheme.colors.onErrorContainer }
                Label {
                    Layout.fillWidth: true
                    text: controller.error
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppTheme.colors.onErrorContainer
                }
            }
        }
        Button {
            id: action
            objectName: "updateButton"
            Layout.fillWidth: true
            implicitHeight: 48
            enabled: !controller.busy
            readonly property bool retry: controller.phase === UpdateDialogController.Failed
            text: dialog.opened ? "Close App" : retry ? "Retry" : "Update Now"
            font.capitalization: Font.MixedCase
            Material.background: retry ? AppTheme.colors.error : AppTheme.colors.primary
            Material.foreground: AppTheme.colors.onPrimary
            contentItem: RowLayout {
                spacing: 8
                Item { Layout.fillWidth: true }
                IconGlyph {
                    name: dialog.opened ? "close" : action.retry ? "refresh" : "download"
                    color: AppTheme.colors.onPrimary
                }
                Label {
                    text: action.text
                    textFormat: Text.PlainText
                    color: AppTheme.colors.onPrimary
                    font.weight: Font.DemiBold
                }
                BusyIndicator {
                    visible: controller.busy
                    running: visible
                    implicitWidth: 22
                    implicitHeight: 22
                }
                Item { Layout.fillWidth: true }
            }
            onClicked: dialog.opened ? controller.closeApp() : controller.updateNow()
        }
    }
}
