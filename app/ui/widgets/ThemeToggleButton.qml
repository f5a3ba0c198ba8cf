import QtQuick
import QtQuick.Controls
import Quorvel

// Sun while the dark theme is in force, moon otherwise.
ToolButton {
    objectName: "themeToggle"
    text: ThemeProvider.dark ? "light_mode" : "dark_mode"
    font.family: "Material Icons"
    font.pixelSize: 24
    font.capitalization: Font.MixedCase
    ToolTip.visible: hovered
    ToolTip.text: ThemeProvider.dark ? qsTr("auth.login.switchLight") : qsTr("auth.login.switchDark")
    onClicked: ThemeProvider.toggleTheme()
}
