import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The outcome of an authenticator step: a pictogram on a tile, a title, a
// text and "got it". A tap outside closes it too.
Item {
    id: dialog
    objectName: "centeredMessage"
    property string icon
    // "red", "orange" or "green"
    property string tone
    property string titleKey
    property string messageKey
    property bool isSuccess: false
    signal closeRequested()

    readonly property color toneColor: tone === "green" ? "#2E9E57" : tone === "orange" ? "#E08600" : AppTheme.colors.error
    implicitWidth: 400
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 14
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 80
            implicitHeight: 80
            radius: 20
            color: dialog.isSuccess ? AppTheme.colors.primaryContainer
                                    : Qt.rgba(dialog.toneColor.r, dialog.toneColor.g, dialog.toneColor.b, 0.1)
            IconGlyph {
                anchors.centerIn: parent
                name: dialog.icon
                size: 48
                color: dialog.isSuccess ? AppTheme.colors.primary : dialog.toneColor
            }
        }
        Label {
            objectName: "messageTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr(dialog.titleKey)
            color: AppTheme.colors.onSurface
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr(dialog.messageKey)
            color: AppTheme.colors.onSurfaceVariant
        }
        Button {
            objectName: "gotItButton"
            Layout.fillWidth: true
            text: qsTr("settings.got_it")
            Material.background: dialog.isSuccess ? AppTheme.colors.primary : dialog.toneColor
            Material.foreground: dialog.isSuccess ? AppTheme.colors.onPrimary : "white"
            onClicked: dialog.closeRequested()
        }
    }
}
