import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The full-size picture of an attachment, zoomable with the wheel or a
// pinch and movable by dragging; a click outside the picture closes it.
Popup {
    id: preview
    objectName: "supportImagePreview"
    property string address
    property var chat

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? parent.width : 800
    height: parent ? parent.height : 600
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    background: Item {}

    readonly property color buttonFill: AppTheme.dark ? AppTheme.colors.surface : Qt.rgba(0, 0, 0, 0.55)
    readonly property color buttonInk: AppTheme.dark ? AppTheme.colors.onSurface : "white"

    MouseArea { anchors.fill: parent; onClicked: preview.close() }

    // Shares the thumbnail's file: the picture is decoded from disk.
    AttachmentDownload {
        id: download
        address: preview.chat && preview.chat.isLoadable(preview.address) ? preview.address : ""
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: 90
        contentWidth: Math.max(width, picture.width * picture.scale)
        contentHeight: Math.max(height, picture.height * picture.scale)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Image {
            id: picture
            objectName: "previewImage"
            anchors.centerIn: parent
            width: flick.width
            height: flick.height
            fillMode: Image.PreserveAspectFit
            source: download.localUrl
            sourceSize: Qt.size(2048, 2048)
            asynchronous: true
            transformOrigin: Item.Center
            MouseArea { anchors.fill: parent; acceptedButtons: Qt.NoButton }
        }
        WheelHandler {
            onWheel: (event) => picture.scale = Math.max(1, Math.min(6, picture.scale * (event.angleDelta.y > 0 ? 1.15 : 1 / 1.15)))
        }
        PinchHandler { target: picture; minimumScale: 1; maximumScale: 6 }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 300; height: 300; radius: 12
        readonly property bool busy: download.loading || picture.status === Image.Loading
        visible: picture.status !== Image.Ready
        color: preview.buttonFill
        ProgressRing {
            anchors.centerIn: parent
            width: 48; height: 48
            color: preview.buttonInk
            value: download.progress
            visible: parent.busy
        }
        ColumnLayout {
            anchors.centerIn: parent
            visible: !parent.busy
            IconGlyph { Layout.alignment: Qt.AlignHCenter; name: "broken_image"; size: 64; color: preview.buttonInk }
            Label { text: "Image not available"; color: preview.buttonInk }
        }
    }

    RoundButton {
        objectName: "previewClose"
        anchors.top: parent.top; anchors.right: parent.right
        anchors.topMargin: 40; anchors.rightMargin: 40
        background: Rectangle { radius: 20; color: preview.buttonFill }
        contentItem: IconGlyph { name: "close"; color: preview.buttonInk }
        onClicked: preview.close()
    }
    RoundButton {
        objectName: "previewDownload"
        anchors.top: parent.top; anchors.left: parent.left
        anchors.topMargin: 40; anchors.leftMargin: 40
        background: Rectangle { radius: 20; color: preview.buttonFill }
        contentItem: IconGlyph { name: "download"; color: preview.buttonInk }
        onClicked: preview.chat.downloadFile(preview.address)
    }
}
