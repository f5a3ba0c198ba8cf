// Looks an item up by object name along the visual tree, which also reaches
// items whose QObject parent is not the item they are drawn in.
#pragma once

#include <QQuickItem>
#include <QString>

namespace quorvel::test {

// Depth first along the visual tree; the first thing `match` answers wins.
template <typename T, typename Match>
T *searchVisualTree(QQuickItem *item, const Match &match)
{
    if (T *found = match(item))
        return found;
    for (QQuickItem *child : item->childItems()) {
        if (T *found = searchVisualTree<T>(child, match))
            return found;
    }
    return nullptr;
}

inline QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    return searchVisualTree<QQuickItem>(item, [&](QQuickItem *candidate) {
        return candidate->objectName() == name ? candidate : nullptr;
    });
}

// Also finds what is not an item, such as a popup or a page's state object,
// under the QObject children of every item on the way.
inline QObject *findObject(QQuickItem *item, const QString &name)
{
    return searchVisualTree<QObject>(item, [&](QQuickItem *candidate) -> QObject * {
        if (candidate->objectName() == name)
            return candidate;
        return candidate->findChild<QObject *>(name);
    });
}

} // namespace quorvel::test
