import QtQuick
import QtQuick.Controls
import Quorvel

// Dashboard page 1 (the account's devices); its full screen arrives with the recipients work.
PlaceholderPage {
    objectName: "devicesScreen"
    routeName: qsTr("sidebar.myDevices")
}
