import QtQuick
import QtQuick.Controls
import Quorvel

// The product mark: the send pictogram at `size`, in `color` or, when no
// colour is given, the primary colour of the theme in effect.
Item {
    id: logo
    property real size: 48
    property color color: "transparent"
    readonly property color effectiveColor: logo.color.a > 0 ? logo.color : AppTheme.colors.primary

    implicitWidth: size
    implicitHeight: size
    Accessible.name: "Quorvel"

    Label {
        objectName: "brandLogoGlyph"
        anchors.centerIn: parent
        text: "send"
        font.family: "Material Icons"
        font.pixelSize: logo.size
        color: logo.effectiveColor
    }
}
