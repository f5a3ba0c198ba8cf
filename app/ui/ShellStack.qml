import QtQuick
import QtQuick.Controls
import Quorvel

// The navigator's stack: carries out what Navigator asks, so routes are
// decided in one place.
StackView {
    id: stack

    Connections {
        target: Navigator
        function onNavigationRequested(operation, page, properties) {
            if (operation === Navigator.Replace) {
                if (stack.depth === 0)
                    stack.push(page, properties, StackView.Immediate)
                else
                    stack.replace(page, properties)
            } else if (operation === Navigator.Push) {
                stack.push(page, properties)
            } else if (operation === Navigator.Pop) {
                stack.pop()
            } else if (operation === Navigator.PopTo) {
                const keep = stack.get(properties.depth - 1, StackView.DontLoad)
                if (keep)
                    stack.pop(keep)
            } else if (operation === Navigator.ReplaceAll) {
                stack.replace(null, page, properties)
            }
        }
    }

    Component.onCompleted: Navigator.attach()
    Component.onDestruction: Navigator.detach()
}
