import QtQuick
import QtQuick.Controls
import Quorvel

// The screen of "/login"; it arrives with a later issue.
PlaceholderPage {
    objectName: "loginScreen"
    routeName: "/login"
}
