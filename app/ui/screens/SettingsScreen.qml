import QtQuick
import QtQuick.Controls
import Quorvel

// Dashboard page 5 (settings); its full screen arrives with the settings work.
PlaceholderPage {
    objectName: "settingsScreen"
    routeName: qsTr("sidebar.settings")
}
