import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The band at the top of the settings dialogs: a pictogram on a tinted
// tile, a title and a line under it.
RowLayout {
    id: band
    property string icon
    property color tint: AppTheme.colors.primary
    property string title
    property string subtitle

    Layout.fillWidth: true
    spacing: 14
    Rectangle {
        Layout.alignment: Qt.AlignTop
        implicitWidth: 44
        implicitHeight: 44
        radius: 12
        color: Qt.rgba(band.tint.r, band.tint.g, band.tint.b, 0.12)
        IconGlyph { anchors.centerIn: parent; name: band.icon; size: 24; color: band.tint }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        Label {
            Layout.fillWidth: true
            text: band.title
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurface
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Label {
            Layout.fillWidth: true
            visible: text !== ""
            text: band.subtitle
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurfaceVariant
            font.pixelSize: 13
        }
    }
}
