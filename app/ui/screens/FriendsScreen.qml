import QtQuick
import QtQuick.Controls
import Quorvel

// Dashboard page 3 (friends; no sidebar item selects it); its full screen arrives with the recipients work.
PlaceholderPage {
    objectName: "friendsScreen"
    routeName: "/friends"
}
