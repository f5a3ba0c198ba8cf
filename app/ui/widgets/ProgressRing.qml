import QtQuick
import QtQuick.Controls
import Quorvel

// A thin ring: the received fraction when it is known (value 0 to 1),
// spinning while it is not (value below 0).
Item {
    id: ring
    property real value: -1
    property color color: AppTheme.colors.primary
    readonly property bool determinate: value >= 0
    implicitWidth: 28
    implicitHeight: 28

    BusyIndicator {
        anchors.fill: parent
        running: ring.visible && !ring.determinate
        visible: running
    }
    Canvas {
        id: arc
        objectName: "progressArc"
        anchors.fill: parent
        visible: ring.determinate
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = Math.min(width, height) / 2 - 2
            ctx.lineWidth = 3
            ctx.strokeStyle = Qt.rgba(ring.color.r, ring.color.g, ring.color.b, 0.2)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = ring.color
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * Math.min(1, ring.value))
            ctx.stroke()
        }
    }
    onValueChanged: if (determinate) arc.requestPaint()
    onColorChanged: arc.requestPaint()
}
