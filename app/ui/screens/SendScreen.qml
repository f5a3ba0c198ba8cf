import QtQuick
import QtQuick.Controls
import Quorvel

// Dashboard page 2 (send files and text); its full screen arrives with the sending work.
PlaceholderPage {
    objectName: "sendScreen"
    routeName: qsTr("sidebar.send")
}
