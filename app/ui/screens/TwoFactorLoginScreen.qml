import QtQuick
import QtQuick.Controls
import Quorvel

// The screen of "two-factor sign-in"; it arrives with a later issue.
PlaceholderPage {
    objectName: "twoFactorLoginScreen"
    routeName: "two-factor sign-in"
    property string email
}
