import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// Replaces the whole application when start-up fails: no routes, no retry.
Page {
    id: view
    objectName: "fallbackErrorView"
    anchors.fill: parent

    required property string titleText
    required property string headingText
    required property string messageText

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    background: Rectangle { color: AppTheme.colors.pageBackground }

    header: ToolBar {
        Material.background: "#D32F2F"
        Material.foreground: "white"
        Label {
            objectName: "fallbackTitle"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 16
            text: view.titleText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: "white"
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 640)
        spacing: 16

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "error"
            font.family: "Material Icons"
            font.pixelSize: 64
            color: "#D32F2F"
        }
        Label {
            objectName: "fallbackHeading"
            Layout.alignment: Qt.AlignHCenter
            text: view.headingText
            font.pointSize: 24
            font.bold: true
            color: AppTheme.colors.onSurface
        }
        Label {
            objectName: "fallbackMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.messageText
            font.pointSize: 16
            color: "grey"
        }
    }
}
