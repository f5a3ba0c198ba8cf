import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// A developer page behind "/test-share": opens the quick-share screen with
// fixed samples, without the host's share channel. Its texts are fixed
// English ones.
Page {
    id: page
    objectName: "testShareScreen"

    background: Rectangle { color: AppTheme.colors.pageBackground }

    header: ToolBar {
        Material.background: AppTheme.colors.surface
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "testShareBack"
                contentItem: IconGlyph { name: "arrow_back"; color: AppTheme.colors.onSurface }
                onClicked: Navigator.pop()
            }
            Label {
                Layout.fillWidth: true
                text: "Test Share Functionality"
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppTheme.colors.onSurface
            }
        }
    }

    // Pushed as a page of its own: no share map, route or stream. Leaving
    // it comes back here.
    function openQuickShare(text, files, app) {
        Navigator.pushPage("QuickShareScreen.qml", { text: text, files: files, sourceApp: app, backToOpener: true })
    }

    ScrollView {
        anchors.fill: parent
        // A fixed preference: the page's size must not follow its content's
        // width, which follows the page.
        implicitWidth: 640
        contentWidth: availableWidth
        ColumnLayout {
            width: Math.min(parent.width - 32, 640)
            x: (parent.width - width) / 2
            spacing: 16

            Item { implicitHeight: 8 }
            Label {
                Layout.fillWidth: true
                text: "Test Quick Share Popup"
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurface
            }
            Label {
                Layout.fillWidth: true
                text: "This screen allows you to test the quick share functionality without needing to share from another app."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurfaceVariant
            }

            Repeater {
                model: [
                    { label: "Test Text Sharing", icon: "text_fields",
                      text: "This is a test text message from Quorvel! 🚀", files: null, app: "Test App" },
                    { label: "Test File Sharing", icon: "attach_file",
                      text: null, files: ["/path/to/test/file.jpg"], app: "Test App" },
                    { label: "Test Mixed Content", icon: "photo_library",
                      text: "Check out this amazing photo!", files: ["/path/to/photo.jpg"], app: "Photo Gallery" }
                ]
                Button {
                    objectName: "testShareButton" + index
                    Layout.fillWidth: true
                    implicitHeight: 48
                    font.capitalization: Font.MixedCase
                    Material.background: AppTheme.colors.primary
                    contentItem: RowLayout {
                        spacing: 10
                        Item { Layout.fillWidth: true }
                        IconGlyph { name: modelData.icon; color: AppTheme.colors.onPrimary }
                        Label {
                            text: modelData.label
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                            color: AppTheme.colors.onPrimary
                        }
                        Item { Layout.fillWidth: true }
                    }
                    // Haptic feedback has no desktop form.
                    onClicked: page.openQuickShare(modelData.text, modelData.files, modelData.app)
                }
            }

            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.colors.outlineVariant }
            Label {
                Layout.fillWidth: true
                text: "How to test with real sharing:"
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurface
            }
            Label {
                Layout.fillWidth: true
                text: "1. Open any app (Photos, Files, Browser, etc.)\n2. Select content (text, image, file)\n3. Tap the Share button\n4. Choose Quorvel from the share menu\n5. The quick share popup should appear automatically"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurfaceVariant
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: note.implicitHeight + 24
                radius: 10
                color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.10)
                border.color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.35)
                Label {
                    id: note
                    anchors.fill: parent
                    anchors.margins: 12
                    text: "Note: Make sure Quorvel is properly configured in AndroidManifest.xml to receive share intents."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppTheme.colors.onSurface
                }
            }
            Item { implicitHeight: 16 }
        }
    }
}
