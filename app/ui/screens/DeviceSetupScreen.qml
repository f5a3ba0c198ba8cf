import QtQuick
import QtQuick.Controls
import Quorvel

// The screen of "/device-setup"; it arrives with a later issue.
PlaceholderPage {
    objectName: "deviceSetupScreen"
    routeName: "/device-setup"
}
