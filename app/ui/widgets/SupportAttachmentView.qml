import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// One attachment of the conversation: an image address as a 120 × 90
// thumbnail that opens the preview, anything else as a chip with its type
// badge. Only http(s) addresses are ever fetched.
Item {
    id: view
    property string address
    property bool own: false
    property var chat
    signal previewRequested(string address)

    readonly property bool thumbnail: chat.isImage(address) && chat.isLoadable(address)
    implicitWidth: thumbnail ? 120 : chip.implicitWidth
    implicitHeight: (thumbnail ? 90 : 44) + 8

    Rectangle {
        id: box
        visible: view.thumbnail
        width: 120; height: 90
        radius: 8
        clip: true
        color: AppTheme.colors.surfaceContainerHighest
        border.color: view.own ? Qt.rgba(1, 1, 1, 0.3) : AppTheme.colors.outline
        // The body goes to a file first; the picture is decoded from there
        // at the box's size, so no whole photo is ever held in memory.
        AttachmentDownload {
            id: download
            address: view.thumbnail ? view.address : ""
        }
        Image {
            id: image
            // Every attachment has this element; only a shown thumbnail carries the name.
            objectName: view.thumbnail ? "attachmentThumbnail" : ""
            anchors.fill: parent
            anchors.margins: 1
            source: download.localUrl
            // Decoded at the box's size, not the picture's.
            sourceSize: Qt.size(240, 180)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: true
        }
        ProgressRing {
            objectName: "thumbnailProgress"
            anchors.centerIn: parent
            width: 28; height: 28
            value: download.progress
            visible: download.loading || image.status === Image.Loading
        }
        ColumnLayout {
            anchors.centerIn: parent
            visible: download.failed || image.status === Image.Error
            spacing: 2
            IconGlyph { Layout.alignment: Qt.AlignHCenter; name: "broken_image"; color: AppTheme.colors.textMuted }
            Label { text: "Failed to load"; font.pixelSize: 11; color: AppTheme.colors.textMuted }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: view.previewRequested(view.address)
        }
    }

    Rectangle {
        id: chip
        objectName: "attachmentChip"
        visible: !view.thumbnail
        implicitWidth: chipRow.implicitWidth + 12
        width: implicitWidth
        height: 44
        radius: 8
        color: view.own ? Qt.rgba(AppTheme.colors.primaryContainer.r, AppTheme.colors.primaryContainer.g,
                                  AppTheme.colors.primaryContainer.b, 0.3)
                        : AppTheme.colors.surface
        border.color: view.own ? Qt.rgba(1, 1, 1, 0.3) : AppTheme.colors.outline
        RowLayout {
            id: chipRow
            anchors.verticalCenter: parent.verticalCenter
            x: 6
            spacing: 8
            Rectangle {
                width: 32; height: 32; radius: 6
                color: view.chat.fileTypeColor(view.address)
                Label {
                    anchors.centerIn: parent
                    text: view.chat.fileTypeLabel(view.address)
                    color: "white"; font.pixelSize: 9; font.weight: Font.Bold
                }
            }
            Label {
                text: view.chat.chipName(view.address)
                textFormat: Text.PlainText
                color: AppTheme.colors.textMain
            }
            ToolButton {
                implicitWidth: 30; implicitHeight: 30
                contentItem: IconGlyph { name: "download"; size: 18; color: AppTheme.colors.textMain }
                onClicked: view.chat.downloadFile(view.address)
            }
        }
    }
}
