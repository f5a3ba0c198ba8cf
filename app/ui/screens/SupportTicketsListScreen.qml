import QtQuick
import QtQuick.Controls
import Quorvel

// Dashboard page 4 (support tickets); its full screen arrives with the support work.
PlaceholderPage {
    objectName: "supportTicketsListScreen"
    routeName: qsTr("sidebar.support")
}
