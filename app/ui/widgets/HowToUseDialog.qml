import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// Three steps from installing the apps to sending.
Item {
    id: dialog
    signal closeRequested()
    implicitWidth: 450
    implicitHeight: column.implicitHeight

    component Step: RowLayout {
        id: step
        property color tint
        property string number
        property string title
        property string description
        default property alias bottomContent: extra.data
        Layout.fillWidth: true
        spacing: 14
        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 36
            implicitHeight: 36
            radius: 10
            color: Qt.rgba(step.tint.r, step.tint.g, step.tint.b, 0.12)
            Label { anchors.centerIn: parent; text: step.number; font.bold: true; color: step.tint; font.pixelSize: 16 }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label { Layout.fillWidth: true; text: step.title; font.bold: true; wrapMode: Text.Wrap; color: AppTheme.colors.onSurface }
            Label {
                Layout.fillWidth: true
                text: step.description
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurfaceVariant
                font.pixelSize: 13
            }
            ColumnLayout { id: extra }
        }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 18
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 10
                color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.12)
                IconGlyph { anchors.centerIn: parent; name: "auto_awesome"; color: AppTheme.colors.primary }
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("how_to_use.title")
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 18
                font.bold: true
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurface
            }
            ToolButton {
                objectName: "closeHowToUse"
                font.family: "Material Icons"
                font.capitalization: Font.MixedCase
                font.pixelSize: 20
                text: "close"
                Material.foreground: AppTheme.colors.onSurface
                onClicked: dialog.closeRequested()
            }
        }
        Step {
            tint: "#3B82F6"; number: "1"
            title: qsTr("how_to_use.step1_title"); description: qsTr("how_to_use.step1_desc")
            Button {
                flat: true
                font.pixelSize: 12
                icon.source: ""
                contentItem: RowLayout {
                    spacing: 6
                    IconGlyph { name: "phone_iphone"; size: 16; color: "#3B82F6" }
                    Label { text: qsTr("how_to_use.download_mobile"); color: "#3B82F6"; font.pixelSize: 12 }
                }
                background: Rectangle { radius: 6; color: "transparent"; border.width: 1; border.color: "#3B82F6" }
                onClicked: DashboardSidebarSupport.launchDownloadPage()
            }
        }
        Step { tint: "#8B5CF6"; number: "2"; title: qsTr("how_to_use.step2_title"); description: qsTr("how_to_use.step2_desc") }
        Step { tint: "#22C55E"; number: "3"; title: qsTr("how_to_use.step3_title"); description: qsTr("how_to_use.step3_desc") }
    }
}
