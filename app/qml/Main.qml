import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Page {
    id: root
    anchors.fill: parent
    Material.theme: Material.Light

    Column {
        anchors.centerIn: parent
        spacing: 16

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "send"
            font.family: "Material Icons"
            font.pixelSize: 64
            color: Material.primary
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Quorvel"
            font.pixelSize: 32
            font.bold: true
        }
    }
}
