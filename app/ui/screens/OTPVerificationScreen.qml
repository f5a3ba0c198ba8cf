import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The page after sign-up: the e-mailed code entry, then the return route.
Page {
    id: page
    objectName: "otpVerificationScreen"
    property string email
    property string type: "registration"
    property string cardTitle
    property string subtitle
    property string description
    property string returnRoute: "/auth"

    background: Rectangle { color: AppTheme.colors.pageBackground }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroller.availableWidth - 48, 500)
            x: (scroller.availableWidth - width) / 2
            spacing: 0

            Item { Layout.preferredHeight: 40 }
            BrandLogo {
                Layout.alignment: Qt.AlignHCenter
                size: 72
            }
            Item { Layout.preferredHeight: 48 }
            OTPVerificationWidget {
                Layout.fillWidth: true
                email: page.email
                type: page.type
                title: page.cardTitle
                subtitle: page.subtitle
                description: page.description
                onVerified: Navigator.replace(page.returnRoute)
            }
            Item { Layout.preferredHeight: 32 }
        }
    }
}
