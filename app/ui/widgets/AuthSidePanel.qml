import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The side panel of the wide sign-in and registration layouts.
Rectangle {
    id: panel
    property url illustration
    property string title
    property string subtitle
    // The brand logo stands in for a missing application icon.
    property bool logoFallback: false

    color: AppTheme.colors.primaryContainer

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 720)
        height: Math.min(implicitHeight, 700)
        spacing: 20

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            Item {
                width: 36
                height: 36
                Image {
                    id: appIcon
                    anchors.fill: parent
                    source: "qrc:/assets/all-icons/Android/Icon-512.png"
                    sourceSize: Qt.size(72, 72)
                    visible: status === Image.Ready
                }
                BrandLogo {
                    anchors.centerIn: parent
                    size: 32
                    visible: panel.logoFallback && appIcon.status !== Image.Ready
                }
            }
            Label {
                text: "Quorvel"
                font.pixelSize: 26
                font.weight: Font.Bold
                color: AppTheme.colors.onPrimaryContainer
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 320
            Image {
                id: art
                objectName: "authIllustration"
                anchors.fill: parent
                source: panel.illustration
                fillMode: Image.PreserveAspectFit
                visible: status === Image.Ready
            }
            Rectangle {
                anchors.fill: parent
                visible: art.status !== Image.Ready
                color: AppTheme.colors.surface
                radius: 16
                Label {
                    anchors.centerIn: parent
                    text: "image_not_supported"
                    font.family: "Material Icons"
                    font.pixelSize: 48
                    color: AppTheme.colors.onSurfaceVariant
                }
            }
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: panel.title
            font.pixelSize: 24
            font.weight: Font.Bold
            color: AppTheme.colors.onPrimaryContainer
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: panel.subtitle
            font.pixelSize: 16
            color: AppTheme.colors.onPrimaryContainer
            opacity: 0.8
        }
    }
}
