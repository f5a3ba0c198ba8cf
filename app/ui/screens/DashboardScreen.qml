import QtQuick
import QtQuick.Controls
import Quorvel

// The screen of "/dashboard"; it arrives with a later issue.
PlaceholderPage {
    objectName: "dashboardScreen"
    routeName: "/dashboard"
    // Opened through "/send", "/friends", "/support" or "/settings".
    property bool sharedKey: false
}
