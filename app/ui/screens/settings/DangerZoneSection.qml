import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// Sign out everywhere, and delete the account.
SettingsCard {
    id: section
    objectName: "dangerZoneSection"
    readonly property color orange: "#E08600"
    readonly property color red: AppTheme.colors.error
    readonly property bool narrow: (Window.width > 0 ? Window.width : 1000) < 600
    border.color: Qt.rgba(red.r, red.g, red.b, 0.4)

    component ActionCard: ItemDelegate {
        id: card
        property string title
        property string description
        property string glyph
        property color tint
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: cardRow.implicitHeight + 28
        background: Rectangle {
            radius: 12
            color: card.hovered ? Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.08) : "transparent"
            border.width: 1
            border.color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.4)
        }
        contentItem: RowLayout {
            id: cardRow
            spacing: 12
            IconGlyph { Layout.alignment: Qt.AlignTop; name: card.glyph; size: 24; color: card.tint }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    Layout.fillWidth: true
                    text: card.title
                    wrapMode: Text.Wrap
                    color: card.tint
                    font.weight: Font.Bold
                }
                Label {
                    Layout.fillWidth: true
                    text: card.description
                    wrapMode: Text.Wrap
                    color: AppTheme.colors.onSurfaceVariant
                    font.pixelSize: 12
                }
            }
        }
    }

    GridLayout {
        Layout.fillWidth: true
        columns: section.isMobile ? 1 : 2
        columnSpacing: 14
        rowSpacing: 10
        IconGlyph { name: "warning_amber"; size: 28; color: section.red }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                text: qsTr("settings.danger_zone")
                color: section.red
                font.pixelSize: section.isMobile ? 17 : 19
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("settings.danger_zone_desc")
                color: AppTheme.colors.onSurfaceVariant
                font.pixelSize: 13
            }
        }
    }

    GridLayout {
        Layout.fillWidth: true
        columns: section.isMobile ? 1 : 2
        columnSpacing: 16
        rowSpacing: 12
        ActionCard {
            objectName: "signOutAllCard"
            title: qsTr("settings.sign_out_all")
            description: qsTr("settings.sign_out_all_desc")
            glyph: "logout"
            tint: section.orange
            onClicked: DialogHost.openDialog("qrc:/Quorvel/ui/screens/settings/SignOutAllDialog.qml",
                                             { narrow: section.narrow }, false)
        }
        ActionCard {
            objectName: "deleteAccountCard"
            title: qsTr("settings.delete_account")
            description: qsTr("settings.delete_account_desc")
            glyph: "delete_forever"
            tint: section.red
            onClicked: DialogHost.openDialog("qrc:/Quorvel/ui/screens/settings/DeleteAccountWarningDialog.qml",
                                             { narrow: section.narrow }, false)
        }
    }
}
