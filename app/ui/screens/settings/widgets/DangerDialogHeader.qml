import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The header of the danger zone's dialogs: the band and a close button
// that always closes.
RowLayout {
    id: header
    property alias icon: band.icon
    property alias tint: band.tint
    property alias title: band.title
    property alias subtitle: band.subtitle
    signal closeClicked()
    Layout.fillWidth: true
    DialogHeaderBand { id: band }
    ToolButton {
        objectName: "closeButton"
        Layout.alignment: Qt.AlignTop
        text: "close"
        font.family: "Material Icons"
        font.capitalization: Font.MixedCase
        font.pixelSize: 20
        ToolTip.text: qsTr("settings.close")
        ToolTip.visible: hovered
        onClicked: header.closeClicked()
    }
}
