// Looks an item up by object name along the visual tree, which also reaches
// items whose QObject parent is not the item they are drawn in.
#pragma once

#include <QQuickItem>
#include <QString>

namespace quorvel::test {

inline QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace quorvel::test
