import QtQuick
import QtQuick.Controls
import Quorvel

// The screen of "/register"; it arrives with a later issue.
PlaceholderPage {
    objectName: "registerScreen"
    routeName: "/register"
}
