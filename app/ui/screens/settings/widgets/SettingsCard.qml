import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The frame every settings section sits in: a rounded, outlined card with
// its content stacked inside.
Rectangle {
    id: card
    default property alias content: column.data
    property bool isMobile: false

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 2 * column.anchors.margins
    radius: 16
    color: AppTheme.colors.card
    border.width: 1
    border.color: AppTheme.colors.outline

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: card.isMobile ? 16 : 24
        spacing: 16
    }
}
