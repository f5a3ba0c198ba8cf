import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material
import Quorvel

// A full-width button that shows a small progress circle in place of its
// content while `busy` (beside `busyText`, when one is given).
Button {
    id: button
    property bool busy: false
    property string busyText: ""
    property string glyph: ""
    property url image: ""
    property bool outlined: false
    property color imageTint: "transparent"

    Layout.fillWidth: true
    implicitHeight: 48
    topInset: 0
    bottomInset: 0
    enabled: !busy
    highlighted: !outlined
    flat: outlined
    font.capitalization: Font.MixedCase
    Material.background: outlined ? "transparent" : AppTheme.colors.primary
    Material.foreground: outlined ? AppTheme.colors.onSurface : AppTheme.colors.onPrimary

    background: Rectangle {
        radius: 8
        color: button.outlined ? "transparent"
             : button.enabled || button.busy ? AppTheme.colors.primary : AppTheme.colors.outlineVariant
        opacity: button.busy ? 0.7 : 1
        border.width: button.outlined ? 1 : 0
        border.color: AppTheme.colors.outline
    }
    contentItem: Item {
        implicitHeight: 24
        BusyIndicator {
            anchors.centerIn: parent
            visible: button.busy && button.busyText === ""
            running: button.busy
            width: 24
            height: 24
            Material.accent: button.outlined ? AppTheme.colors.primary : "white"
        }
        Row {
            anchors.centerIn: parent
            visible: button.busy && button.busyText !== ""
            spacing: 10
            BusyIndicator {
                running: parent.visible
                width: 22
                height: 22
                anchors.verticalCenter: parent.verticalCenter
                Material.accent: "white"
            }
            Label {
                text: button.busyText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: AppTheme.colors.onPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Row {
            anchors.centerIn: parent
            visible: !button.busy
            spacing: 10
            Image {
                visible: button.image.toString() !== ""
                source: button.image
                width: 20
                height: 20
                sourceSize: Qt.size(40, 40)
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                visible: button.glyph !== ""
                text: button.glyph
                font.family: "Material Icons"
                font.pixelSize: 20
                color: button.outlined ? AppTheme.colors.onSurface : AppTheme.colors.onPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: button.text
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: button.outlined ? AppTheme.colors.onSurface : AppTheme.colors.onPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
