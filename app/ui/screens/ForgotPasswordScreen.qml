import QtQuick
import QtQuick.Controls
import Quorvel

// The screen of "/forgot-password"; it arrives with a later issue.
PlaceholderPage {
    objectName: "forgotPasswordScreen"
    routeName: "/forgot-password"
}
