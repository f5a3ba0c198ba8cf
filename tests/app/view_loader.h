// Creates one of the app's views (qrc:/Quorvel/ui/<file>) in a test window at
// the width given, for view tests that look at a single page or widget.
#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <memory>

namespace quorvel::test {

// Null, with the component's errors as a warning, when the view cannot be made.
inline std::unique_ptr<QObject> createView(QQmlEngine &engine, const QString &file, QQuickWindow &window, int width,
                                           const QVariantMap &properties = {})
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/") + file));
    if (!component.isReady()) {
        qWarning("%s", qPrintable(component.errorString()));
        return nullptr;
    }
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    auto *item = qobject_cast<QQuickItem *>(object.get());
    if (!item)
        return nullptr;
    window.resize(width, 900);
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(width, 900));
    return object;
}

} // namespace quorvel::test
