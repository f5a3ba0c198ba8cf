import QtQuick

// Stands in for the style's elevation effect where the renderer cannot run
// its shader (see renderer_safe_style.h): the surface itself, drawn again
// from its layer, over a soft line below and at its sides in place of the
// shadow. Same properties as the effect it replaces.
Item {
    id: effect

    property var source
    property int elevation: 0
    property bool fullWidth: false
    property bool fullHeight: false
    readonly property Item sourceItem: source ? source.sourceItem : null
    readonly property real cornerRadius: sourceItem && sourceItem.radius !== undefined ? sourceItem.radius : 0

    Rectangle {
        visible: effect.elevation > 0
        x: effect.fullWidth ? 0 : -1
        y: effect.fullHeight ? 0 : 0
        width: parent.width + (effect.fullWidth ? 0 : 2)
        height: parent.height + (effect.fullHeight ? 0 : Math.min(3, 1 + effect.elevation / 4))
        radius: effect.cornerRadius + 1
        color: Qt.rgba(0, 0, 0, Math.min(0.28, 0.12 + 0.02 * effect.elevation))
    }
    ShaderEffectSource {
        anchors.fill: parent
        sourceItem: effect.sourceItem
    }
}
