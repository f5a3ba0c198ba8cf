import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The screen of "/test-share"; it arrives with a later issue. It already
// opens the quick-share screen with sample values.
PlaceholderPage {
    objectName: "testShareScreen"
    routeName: "/test-share"

    Button {
        Layout.alignment: Qt.AlignHCenter
        text: "/quick-share"
        font.capitalization: Font.MixedCase
        onClicked: Navigator.push("/quick-share", {
            text: "Sample text", files: ["/tmp/sample.txt"], app: "Test App", fromShareSheet: true })
    }
}
