import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// Route "/": logo, name and subtitle fading in, then the gate.
Page {
    id: page
    objectName: "splashScreen"

    SplashController { id: splash }

    background: Rectangle { color: AppTheme.dark ? AppTheme.colors.surface : "white" }

    Column {
        id: content
        anchors.centerIn: parent
        spacing: 0
        opacity: 0

        NumberAnimation on opacity {
            from: 0; to: 1
            duration: 600
            easing.type: Easing.InQuad
        }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 140; height: 140

            // Still searching: a tinted square with a small progress circle.
            Rectangle {
                anchors.fill: parent
                visible: splash.isLogoLoading
                radius: 32
                color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.08)
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20; height: 20
                    padding: 0
                    running: parent.visible
                }
            }
            // No image found: the white pictogram on a primary square.
            Rectangle {
                objectName: "splashFallbackLogo"
                anchors.fill: parent
                visible: !splash.isLogoLoading && splash.logoSource.toString() === ""
                radius: 32
                color: AppTheme.colors.primary
                BrandLogo {
                    anchors.centerIn: parent
                    size: 63
                    color: "white"
                }
            }
            // An image found: a circle (cropped by the controller) with a soft shadow.
            Item {
                objectName: "splashImageLogo"
                anchors.fill: parent
                visible: !splash.isLogoLoading && splash.logoSource.toString() !== ""
                Repeater {
                    model: 6
                    Rectangle {
                        anchors.centerIn: parent
                        anchors.verticalCenterOffset: 20
                        width: parent.width + index * 10
                        height: width
                        radius: width / 2
                        color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.18 / 6)
                    }
                }
                Image {
                    anchors.fill: parent
                    source: splash.logoSource
                    fillMode: Image.PreserveAspectFit
                }
            }
        }

        Item { width: 1; height: 32 }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Quorvel"
            font.pointSize: 32
            font.bold: true
            font.letterSpacing: -0.5
            color: AppTheme.colors.onSurface
        }
        Item { width: 1; height: 8 }
        Label {
            objectName: "splashSubtitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("auth.promo.subtitle")
            font.pointSize: 15
            color: AppTheme.colors.onSurfaceVariant
        }
        Item { width: 1; height: 48 }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 20; height: 20
            padding: 0
            running: true
        }
    }

    Component.onCompleted: splash.start()
}
