import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

RowLayout {
    property string text
    spacing: 12
    Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.colors.outlineVariant }
    Label { text: parent.text; color: AppTheme.colors.onSurfaceVariant; font.pixelSize: 13 }
    Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.colors.outlineVariant }
}
