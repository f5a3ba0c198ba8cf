import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The screen of "/quick-share"; it arrives with a later issue. Until then
// it shows what was handed over.
PlaceholderPage {
    id: page
    objectName: "quickShareScreen"
    routeName: "/quick-share"

    property var text: null
    property var files: null
    property var sourceApp: null

    Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: page.sourceApp !== null && page.sourceApp !== undefined
        text: page.sourceApp || ""
        color: AppTheme.colors.onSurfaceVariant
    }
    Repeater {
        model: page.files || []
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideMiddle
            text: modelData
            color: AppTheme.colors.onSurface
        }
    }
}
