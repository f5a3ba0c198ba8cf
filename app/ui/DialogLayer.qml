import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// Modal dialogs and the message bar at the bottom of the window, as
// DialogHost asks. Popups live in the overlay, outside the root view's
// theme, so it is set here again (the root view mirrors the overlay).
Item {
    id: layer

    // Open dialog frames by their DialogHost id.
    property var frames: ({})

    Popup {
        id: messageBar
        objectName: "messageBar"
        readonly property MessageBar bar: DialogHost.currentBar
        readonly property bool light: !AppTheme.dark
        readonly property bool floatingBar: bar !== null && bar.floating
        readonly property color backgroundColor: {
            if (!bar)
                return "transparent"
            if (bar.color.valid)
                return bar.color
            switch (bar.kind) {
            case DialogHost.Info: return "#1565C0"
            case DialogHost.Success: return "#2E7D32"
            case DialogHost.Error: return "#C62828"
            case DialogHost.Warning: return "#EF6C00"
            case DialogHost.Progress: return "#1E293B"
            default: return light ? "#323232" : "#E2E8F0"
            }
        }
        // Dark text only on the plain bar of the dark theme.
        readonly property color foreground: bar && bar.kind === DialogHost.Plain && !bar.color.valid && !light
                                            ? "#1A1A1A" : "#FFFFFF"

        parent: Overlay.overlay
        visible: bar !== null
        closePolicy: Popup.NoAutoClose
        focus: false
        x: floatingBar ? 12 : 0
        width: parent ? parent.width - 2 * x : 0
        // From the implicit height: a y read back from the height loops with
        // the popup's fitting into the window when the window shrinks.
        height: implicitHeight
        y: parent ? parent.height - implicitHeight - (floatingBar ? 12 : 0) : 0
        padding: 0
        opacity: bar && !bar.closing ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 180 } }
        Material.theme: AppTheme.dark ? Material.Dark : Material.Light

        // A new bar fades in; the same Popup serves every bar.
        onBarChanged: if (bar) { opacity = 0; opacity = Qt.binding(() => bar && !bar.closing ? 1 : 0) }

        background: Rectangle {
            radius: messageBar.floatingBar ? 12 : 0
            color: messageBar.backgroundColor
            border.width: AppTheme.dark && messageBar.bar && messageBar.bar.kind === DialogHost.Progress ? 1 : 0
            border.color: "#475569"
        }

        // Anchors, not a layout: the wrapped text's height follows the
        // bar's width at once when the window is resized.
        contentItem: Item {
            implicitHeight: Math.max(48, textColumn.height + 28)

            Item {
                id: leading
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: spinner.visible || icon.visible ? 22 : 0
                height: 22

                BusyIndicator {
                    id: spinner
                    objectName: "messageBarSpinner"
                    anchors.fill: parent
                    visible: messageBar.bar !== null && messageBar.bar.kind === DialogHost.Progress
                             && messageBar.bar.progress < 0
                    running: visible
                    padding: 0
                    Material.accent: messageBar.foreground
                }
                Label {
                    id: icon
                    objectName: "messageBarIcon"
                    anchors.centerIn: parent
                    visible: !spinner.visible && messageBar.bar !== null && messageBar.bar.icon !== ""
                    text: messageBar.bar ? messageBar.bar.icon : ""
                    textFormat: Text.PlainText
                    font.family: "Material Icons"
                    font.pixelSize: 22
                    color: messageBar.foreground
                }
            }

            Column {
                id: textColumn
                anchors.left: leading.right
                anchors.leftMargin: leading.width > 0 ? 12 : 0
                anchors.right: action.visible ? action.left : parent.right
                anchors.rightMargin: action.visible ? 8 : 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                Label {
                    objectName: "messageBarText"
                    width: parent.width
                    text: messageBar.bar ? messageBar.bar.text : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                    color: messageBar.foreground
                    font.bold: messageBar.bar !== null && (messageBar.bar.secondLine !== ""
                                                          || messageBar.bar.kind === DialogHost.Progress)
                }
                Label {
                    objectName: "messageBarSecondLine"
                    width: parent.width
                    visible: text !== ""
                    text: messageBar.bar ? messageBar.bar.secondLine : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    font.pixelSize: 12
                    color: messageBar.foreground
                    opacity: 0.8
                }
                ProgressBar {
                    objectName: "messageBarFraction"
                    width: parent.width
                    visible: messageBar.bar !== null && messageBar.bar.kind === DialogHost.Progress
                             && messageBar.bar.progress >= 0
                    value: messageBar.bar ? Math.max(0, messageBar.bar.progress) : 0
                    Material.accent: messageBar.foreground
                    background: Rectangle { implicitHeight: 4; radius: 2; color: Qt.rgba(1, 1, 1, 0.24) }
                }
            }

            Button {
                id: action
                objectName: "messageBarAction"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: messageBar.bar !== null && messageBar.bar.actionLabel !== ""
                flat: true
                text: messageBar.bar ? messageBar.bar.actionLabel : ""
                contentItem: Label {
                    text: action.text
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: messageBar.foreground
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: if (messageBar.bar) messageBar.bar.triggerAction()
            }
        }
    }

    Component {
        id: dialogFrame
        Dialog {
            id: frame
            property int dialogId
            property url source
            property var initialProperties: ({})
            property bool dismissible: true

            parent: Overlay.overlay
            anchors.centerIn: parent
            modal: true
            focus: true
            // The overlay does not inherit the theme set on the root view.
            Material.theme: AppTheme.dark ? Material.Dark : Material.Light
            // The theme's dialog surface, not the style's neutral grey.
            Material.background: AppTheme.colors.dialog
            // A dark veil in both themes; the dark theme's own one washes the page out.
            Overlay.modal: Rectangle { color: "#8A000000" }
            closePolicy: dismissible ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.NoAutoClose
            contentItem: Loader {
                id: loader
                focus: true
                // The content is made before the popup joins the mirrored
                // overlay, and a row laid out then does not turn when the
                // direction arrives later: mirror it from the start.
                LayoutMirroring.enabled: Localization.rightToLeft
                LayoutMirroring.childrenInherit: true
                Component.onCompleted: loader.setSource(frame.source, frame.initialProperties)
                Connections {
                    target: loader.item
                    ignoreUnknownSignals: true
                    function onCloseRequested() { DialogHost.dialogFinished(frame.dialogId, false) }
                    function onAnswered(value) { DialogHost.dialogFinished(frame.dialogId, true, value) }
                }
            }
            // Escape or a click outside: no answer (nothing happens if one was given).
            onClosed: {
                DialogHost.dialogFinished(dialogId, false)
                delete layer.frames[dialogId]
                destroy()
            }
        }
    }

    Connections {
        target: DialogHost
        function onDialogRequested(id, dialog, properties, dismissible) {
            const frame = dialogFrame.createObject(layer, {
                dialogId: id, source: dialog, initialProperties: properties, dismissible: dismissible })
            layer.frames[id] = frame
            frame.open()
        }
        function onDialogCloseRequested(id) {
            const frame = layer.frames[id]
            if (frame)
                frame.close()
        }
    }

    // The view goes: nobody can answer its dialogs any more.
    Component.onDestruction: DialogHost.closeAllDialogs()
}
