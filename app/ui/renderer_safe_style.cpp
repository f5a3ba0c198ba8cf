#include "renderer_safe_style.h"

#include <QQmlAbstractUrlInterceptor>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace quorvel {

namespace {

class ElevationInterceptor final : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl &url, DataType type) override
    {
        return type == QmlFile ? rendererSafeUrl(url, true) : url;
    }
};

// Decided before any window exists: the choice is the environment's
// (QT_QUICK_BACKEND, or its older name) or the application's own; the
// graphics API answered before a window draws does not reflect the former.
bool softwareRendererChosen()
{
    for (const char *variable : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE"}) {
        if (qEnvironmentVariable(variable) == QLatin1String("software"))
            return true;
    }
    return QQuickWindow::sceneGraphBackend() == QLatin1String("software")
           || QQuickWindow::graphicsApi() == QSGRendererInterface::Software;
}

} // namespace

QUrl rendererSafeUrl(const QUrl &url, bool softwareRenderer)
{
    if (!softwareRenderer)
        return url;
    // The style's files, wherever the style is loaded from, and what draws each plainly.
    static const struct {
        QLatin1String styleFile;
        const char *replacement;
    } replacements[] = {
        {QLatin1String("/QtQuick/Controls/Material/impl/ElevationEffect.qml"), "qrc:/Quorvel/ui/FlatElevationEffect.qml"},
        {QLatin1String("/QtQuick/Controls/Material/ToolButton.qml"), "qrc:/Quorvel/ui/FlatToolButton.qml"},
        {QLatin1String("/QtQuick/Controls/Material/Button.qml"), "qrc:/Quorvel/ui/FlatButton.qml"},
        {QLatin1String("/QtQuick/Controls/Material/MenuItem.qml"), "qrc:/Quorvel/ui/FlatMenuItem.qml"},
        {QLatin1String("/QtQuick/Controls/Material/ItemDelegate.qml"), "qrc:/Quorvel/ui/FlatItemDelegate.qml"},
        {QLatin1String("/QtQuick/Controls/Material/CheckBox.qml"), "qrc:/Quorvel/ui/FlatCheckBox.qml"},
        {QLatin1String("/QtQuick/Controls/Material/Switch.qml"), "qrc:/Quorvel/ui/FlatSwitch.qml"},
    };
    const QString path = url.path();
    for (const auto &replacement : replacements) {
        if (path.endsWith(replacement.styleFile))
            return QUrl(QString::fromLatin1(replacement.replacement));
    }
    return url;
}

void useRendererSafeStyle(QQmlEngine &engine)
{
    if (!softwareRendererChosen())
        return;
    // Stateless, so one serves every engine and outlives them all.
    static ElevationInterceptor interceptor;
    engine.addUrlInterceptor(&interceptor);
}

} // namespace quorvel
