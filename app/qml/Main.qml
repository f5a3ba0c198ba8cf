import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// The root view: the navigator's stack and the dialog layer, in the theme
// and the writing direction of the moment.
Page {
    id: root
    anchors.fill: parent

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.primary: AppTheme.colors.primary
    Material.accent: AppTheme.colors.primary
    Material.background: AppTheme.colors.pageBackground
    Material.foreground: AppTheme.colors.onSurface

    LayoutMirroring.enabled: Localization.rightToLeft
    LayoutMirroring.childrenInherit: true
    // Popups live in the window's overlay, outside this page: it is mirrored
    // too, so dialogs turn as a whole (frame, title, buttons), not only their text.
    Binding {
        target: root.Overlay.overlay
        property: "LayoutMirroring.enabled"
        value: Localization.rightToLeft
    }
    Binding {
        target: root.Overlay.overlay
        property: "LayoutMirroring.childrenInherit"
        value: true
    }

    // Popups (drop-down lists, menus, tool tips, dialogs, drawers) stand in
    // the window's overlay, outside this page, and the style gives them the
    // theme of the window, not of the page: set it there too, or a view's
    // drop-down opens light in the dark theme with its rows in the dark
    // theme's light text. Their surface is the theme's dialog colour.
    Binding {
        target: root.Window.window
        property: "Material.theme"
        value: root.Material.theme
    }
    Binding {
        target: root.Window.window
        property: "Material.primary"
        value: AppTheme.colors.primary
    }
    Binding {
        target: root.Window.window
        property: "Material.accent"
        value: AppTheme.colors.primary
    }
    Binding {
        target: root.Window.window
        property: "Material.background"
        value: AppTheme.colors.dialog
    }

    background: Rectangle { color: AppTheme.colors.pageBackground }

    ShellStack {
        id: stack
        anchors.fill: parent
    }

    DialogLayer {
        anchors.fill: parent
    }
}
