// Entry point of the application library: the host loads data/app.so,
// hands over its window, and calls quorvel_app_start.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <memory>

#include "hostapi.h"

namespace {

struct AppRuntime {
    hostapi::HostContext *host = nullptr;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickItem> root;
};

std::unique_ptr<AppRuntime> &runtime()
{
    static std::unique_ptr<AppRuntime> instance;
    return instance;
}

bool startHidden(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--minimized"));
}

} // namespace

extern "C" Q_DECL_EXPORT int quorvel_app_start(hostapi::HostContext *host)
{
    if (!host || !host->window || !host->windowController)
        return 1;

    auto app = std::make_unique<AppRuntime>();
    app->host = host;
    QQuickStyle::setStyle(QStringLiteral("Material"));
    app->engine = std::make_unique<QQmlEngine>();
    app->engine->addImportPath(QStringLiteral("qrc:/"));

    QQmlComponent component(app->engine.get(), QUrl(QStringLiteral("qrc:/Quorvel/qml/Main.qml")));
    QObject *object = component.beginCreate(app->engine->rootContext());
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        qWarning("app: the root view could not be created: %s", qPrintable(component.errorString()));
        delete object;
        return 1;
    }
    item->setParentItem(host->window->contentItem());
    component.completeCreate();
    app->root.reset(item);

    hostapi::WindowController *window = host->windowController;
    window->setTitle(QStringLiteral("Quorvel"));
    window->setSize(QSize(1280, 800));
    window->center();
    // Closing only hides: the tray, timers and realtime feed stay alive.
    window->setPreventClose(true);
    window->setCloseRequestedHandler([window] { window->hide(); });
    if (!startHidden(host->startArguments)) {
        window->show();
        window->focus();
    }

    runtime() = std::move(app);
    return 0;
}

extern "C" Q_DECL_EXPORT void quorvel_app_stop()
{
    runtime().reset();
}
