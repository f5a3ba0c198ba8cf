import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// The least page of a route whose screen arrives later: the mark, the
// route's name and a line saying the screen is not there yet.
Page {
    id: page
    property string routeName
    default property alias extra: column.data

    background: Rectangle { color: AppTheme.colors.pageBackground }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 12

        BrandLogo {
            Layout.alignment: Qt.AlignHCenter
            size: 48
        }
        Label {
            objectName: "placeholderRoute"
            Layout.alignment: Qt.AlignHCenter
            text: page.routeName
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: AppTheme.colors.onSurface
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("client_custom.shell.screen_unavailable")
            color: AppTheme.colors.onSurfaceVariant
        }
    }
}
