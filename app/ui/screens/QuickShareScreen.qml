import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The screen of "/quick-share" until the sending screens arrive: it lists
// what was handed over, takes further paths from the share stream while it
// is open, and empties the host's store when it goes.
PlaceholderPage {
    id: page
    objectName: "quickShareScreen"
    routeName: "/quick-share"

    property var text: null
    property var files: null
    property var sourceApp: null
    // The paths listed, the handed-over ones first.
    property var listedFiles: []

    function addFiles(paths) {
        const next = page.listedFiles.slice()
        for (const path of paths || []) {
            if (next.indexOf(path) < 0)
                next.push(path)
        }
        if (next.length !== page.listedFiles.length)
            page.listedFiles = next
    }

    Component.onCompleted: {
        ShareIntentService.quickShareOpen = true
        addFiles(page.files)
    }
    Component.onDestruction: {
        ShareIntentService.quickShareOpen = false
        ShareIntentService.closeQuickShare(page.listedFiles)
    }

    Connections {
        target: ShareIntentService
        function onShareDataPublished(share) {
            if (share.files && share.files.length > 0)
                page.addFiles(share.files)
        }
    }

    Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        visible: page.sourceApp !== null && page.sourceApp !== undefined
        text: page.sourceApp || ""
        color: AppTheme.colors.onSurfaceVariant
    }
    Label {
        objectName: "quickShareText"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        visible: typeof page.text === "string" && page.text.length > 0
        text: page.text || ""
        color: AppTheme.colors.onSurface
    }
    Repeater {
        objectName: "quickShareFiles"
        model: page.listedFiles
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideMiddle
            textFormat: Text.PlainText
            text: modelData
            color: AppTheme.colors.onSurface
        }
    }
    Button {
        objectName: "quickShareClose"
        Layout.alignment: Qt.AlignHCenter
        flat: true
        font.capitalization: Font.MixedCase
        text: qsTr("settings.close")
        onClicked: {
            ShareIntentService.minimizeApp()
            Navigator.replace("/dashboard")
        }
    }
}
