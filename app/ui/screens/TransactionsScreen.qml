import QtQuick
import QtQuick.Controls
import Quorvel

// Dashboard page 0 (the transfer history); its full screen arrives with the receiving and history work.
PlaceholderPage {
    objectName: "transactionsScreen"
    routeName: qsTr("sidebar.transactions")
}
