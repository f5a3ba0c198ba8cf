import QtQuick
import QtQuick.Controls
import Quorvel

// The screen of "/email-confirmation"; it arrives with a later issue.
PlaceholderPage {
    objectName: "emailConfirmationScreen"
    routeName: "/email-confirmation"
    property string email
}
