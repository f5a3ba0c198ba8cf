import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// Modal dialogs and the message bar at the bottom of the window.
Item {
    id: layer

    Popup {
        id: messageBar
        objectName: "messageBar"
        property string text
        property int kind: DialogHost.Error

        parent: Overlay.overlay
        x: 12
        y: parent ? parent.height - height - 12 : 0
        width: parent ? parent.width - 24 : 0
        padding: 14
        closePolicy: Popup.NoAutoClose
        background: Rectangle {
            radius: 6
            color: messageBar.kind === DialogHost.Success ? "#2E7D32"
                 : messageBar.kind === DialogHost.Warning ? "#EF6C00" : "#C62828"
        }
        contentItem: Label {
            text: messageBar.text
            color: "white"
            wrapMode: Text.Wrap
        }

        Timer {
            id: messageTimer
            interval: 4000
            onTriggered: messageBar.close()
        }
    }

    Component {
        id: dialogFrame
        Dialog {
            id: frame
            property url source
            property var initialProperties: ({})
            property bool dismissible: true

            parent: Overlay.overlay
            anchors.centerIn: parent
            modal: true
            // The overlay does not inherit the theme set on the root view.
            Material.theme: AppTheme.dark ? Material.Dark : Material.Light
            // A dark veil in both themes; the dark theme's own one washes the page out.
            Overlay.modal: Rectangle { color: "#8A000000" }
            closePolicy: dismissible ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.NoAutoClose
            contentItem: Loader {
                id: loader
                Component.onCompleted: loader.setSource(frame.source, frame.initialProperties)
                Connections {
                    target: loader.item
                    ignoreUnknownSignals: true
                    function onCloseRequested() { frame.close() }
                }
            }
            onClosed: destroy()
        }
    }

    Connections {
        target: DialogHost
        function onMessageRequested(text, kind) {
            messageBar.text = text
            messageBar.kind = kind
            messageBar.open()
            messageTimer.restart()
        }
        function onDialogRequested(dialog, properties, dismissible) {
            const frame = dialogFrame.createObject(layer, {
                source: dialog, initialProperties: properties, dismissible: dismissible })
            frame.open()
        }
    }
}
