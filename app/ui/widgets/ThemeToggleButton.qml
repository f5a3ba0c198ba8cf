import QtQuick
import QtQuick.Controls
import Quorvel

// The theme mode in force, moving through system, light and dark. It shows
// the mode rather than the colours: from "system" on a light desktop the
// first step (to light) changes no colour, but the button does.
ToolButton {
    objectName: "themeToggle"
    text: ThemeProvider.themeMode === ThemeProvider.Light ? "light_mode"
        : ThemeProvider.themeMode === ThemeProvider.Dark ? "dark_mode" : "brightness_auto"
    font.family: "Material Icons"
    font.pixelSize: 24
    font.capitalization: Font.MixedCase
    ToolTip.visible: hovered
    ToolTip.text: ThemeProvider.themeMode === ThemeProvider.Light ? qsTr("sidebar.lightMode")
                : ThemeProvider.themeMode === ThemeProvider.Dark ? qsTr("sidebar.darkMode") : qsTr("sidebar.systemTheme")
    onClicked: ThemeProvider.toggleTheme()
}
