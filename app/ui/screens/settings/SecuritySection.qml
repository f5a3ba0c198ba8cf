import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The security centre: three cards (address, password, authenticator) and
// what the account is protected by.
Rectangle {
    id: section
    objectName: "securitySection"
    property bool isMobile: false
    property alias email: state.email
    property alias totpEnabled: state.totpEnabled
    readonly property alias sectionState: state
    signal mfaChanged()
    signal changeEmail()
    signal changePassword()

    readonly property color blue: "#2E6BE6"
    readonly property color orange: "#E08600"
    readonly property color red: AppTheme.colors.error
    readonly property color green: "#2E9E57"

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 2 * column.anchors.margins
    radius: 16
    color: AppTheme.dark ? AppTheme.colors.surfaceContainerHighest : "white"
    border.width: 1
    border.color: AppTheme.colors.outline

    SecuritySectionState {
        id: state
        onMfaChanged: section.mfaChanged()
    }

    component Card: ItemDelegate {
        id: card
        property string title
        property string description
        property string glyph
        property color tint
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: cardColumn.implicitHeight + 32
        background: Rectangle {
            radius: 14
            color: card.hovered ? Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.08) : "transparent"
            border.width: 1
            border.color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.35)
        }
        contentItem: ColumnLayout {
            id: cardColumn
            spacing: 8
            Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 10
                color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.12)
                IconGlyph { anchors.centerIn: parent; name: card.glyph; size: 22; color: card.tint }
            }
            Label {
                Layout.fillWidth: true
                text: card.title
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurface
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                text: card.description
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurfaceVariant
                font.pixelSize: 12
            }
            RowLayout {
                spacing: 4
                Label { text: qsTr("settings.manage"); color: card.tint; font.pixelSize: 13; font.weight: Font.Medium }
                IconGlyph {
                    name: Qt.application.layoutDirection === Qt.RightToLeft ? "arrow_back" : "arrow_forward"
                    size: 16
                    color: card.tint
                }
            }
        }
    }

    component StatusItem: RowLayout {
        id: item
        property string title
        property string description
        property string glyph
        property color tint
        Layout.fillWidth: true
        spacing: 12
        IconGlyph { Layout.alignment: Qt.AlignTop; name: item.glyph; size: 22; color: item.tint }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: item.title
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurface
                font.weight: Font.Medium
            }
            Label {
                Layout.fillWidth: true
                text: item.description
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurfaceVariant
                font.pixelSize: 12
            }
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: section.isMobile ? 16 : 24
        spacing: 20

        RowLayout {
            Layout.fillWidth: true
            spacing: 14
            Rectangle {
                implicitWidth: 44
                implicitHeight: 44
                radius: 12
                color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.12)
                IconGlyph { anchors.centerIn: parent; name: "security"; size: 24; color: AppTheme.colors.primary }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    text: qsTr("settings.security_center")
                    color: AppTheme.colors.onSurface
                    font.pixelSize: section.isMobile ? 17 : 19
                    font.weight: Font.DemiBold
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("settings.security_center_desc")
                    color: AppTheme.colors.onSurfaceVariant
                    font.pixelSize: 13
                }
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: section.isMobile ? 1 : 3
            rowSpacing: 16
            columnSpacing: 16
            Card {
                objectName: "changeEmailCard"
                title: qsTr("settings.change_email")
                description: qsTr("settings.update_email")
                glyph: "mail_outline"
                tint: section.blue
                onClicked: section.changeEmail()
            }
            Card {
                objectName: "changePasswordCard"
                title: qsTr("settings.change_password")
                description: qsTr("settings.update_password")
                glyph: "lock_outline"
                tint: section.orange
                onClicked: section.changePassword()
            }
            Card {
                objectName: "authenticatorCard"
                title: qsTr("settings.google_auth")
                description: qsTr("settings.setup_google_auth")
                glyph: "login"
                tint: section.red
                onClicked: state.startAuthenticatorRoad()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: statusColumn.implicitHeight + 32
            radius: 14
            color: AppTheme.colors.surfaceContainerHighest
            ColumnLayout {
                id: statusColumn
                anchors.fill: parent
                anchors.margins: 16
                spacing: 14
                RowLayout {
                    spacing: 8
                    IconGlyph { name: "verified_user"; size: 20; color: AppTheme.colors.primary }
                    Label {
                        text: qsTr("settings.security_status")
                        color: AppTheme.colors.onSurface
                        font.weight: Font.DemiBold
                    }
                }
                StatusItem {
                    title: qsTr("settings.email_verified")
                    description: qsTr("settings.email_verified_desc")
                    glyph: "check_circle"
                    tint: section.green
                }
                StatusItem {
                    title: qsTr("settings.password_set")
                    description: qsTr("settings.password_set_desc")
                    glyph: "check_circle"
                    tint: section.green
                }
                StatusItem {
                    objectName: "totpStatusItem"
                    title: state.totpEnabled ? qsTr("settings.totp_enabled") : qsTr("settings.totp_not_setup")
                    description: state.totpEnabled ? qsTr("settings.totp_enabled_desc") : qsTr("settings.totp_not_setup_desc")
                    glyph: state.totpEnabled ? "verified" : "warning_amber"
                    tint: state.totpEnabled ? section.green : section.orange
                }
            }
        }
    }
}
