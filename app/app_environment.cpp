#include "app_environment.h"

#include "notifications/notification_service.h"
#include "services/notification_click_service.h"
#include "services/unfinished_downloads.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>

#include <atomic>

#include <unistd.h>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "hostapi.h"
#include "i18n/localization.h"
#include "platform/tray.h"
#include "providers/preference_store.h"
#include "providers/system_color_scheme.h"
#include "providers/theme_provider.h"
#include "quorvel_app.h"
#include "services/build_settings.h"
#include "platform/window_front.h"
#include "services/device_service.h"
#include "services/transfer_service.h"
#include "services/global_shortcut_service.h"
#include "services/startup_service.h"
#include "services/share_intent_service.h"
#include "services/supabase_service.h"
#include "session_gate_backend.h"
#include "utils/crash_reporting.h"
#include "utils/detach.h"
#include "utils/tray_icon_loader.h"
#include "ui/navigator.h"
#include "ui/renderer_safe_style.h"

namespace quorvel {

namespace {

// The window as the user saw it, and its tree of views, for a crash report.
// The client leaves both out while a view that shows a secret is open.
QList<CrashAttachment> windowAttachments(QQuickWindow *window)
{
    QList<CrashAttachment> attachments;
    if (!window || !window->isVisible())
        return attachments;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (const QImage shot = window->grabWindow(); !shot.isNull() && shot.save(&buffer, "PNG"))
        attachments << CrashAttachment{QStringLiteral("screenshot.png"), QStringLiteral("image/png"),
                                       QStringLiteral("event.attachment"), png};
    std::function<QJsonObject(QQuickItem *)> describe = [&](QQuickItem *item) {
        QJsonObject node{{QStringLiteral("type"), QString::fromLatin1(item->metaObject()->className())},
                         {QStringLiteral("identifier"), item->objectName()},
                         {QStringLiteral("visible"), item->isVisible()},
                         {QStringLiteral("width"), item->width()},
                         {QStringLiteral("height"), item->height()}};
        QJsonArray children;
        for (QQuickItem *child : item->childItems())
            children.append(describe(child));
        if (!children.isEmpty())
            node.insert(QStringLiteral("children"), children);
        return node;
    };
    const QJsonObject hierarchy{{QStringLiteral("rendering_system"), QStringLiteral("qtquick")},
                                {QStringLiteral("windows"), QJsonArray{describe(window->contentItem())}}};
    attachments << CrashAttachment{QStringLiteral("view-hierarchy.json"), QStringLiteral("application/json"),
                                   QStringLiteral("event.view_hierarchy"),
                                   QJsonDocument(hierarchy).toJson(QJsonDocument::Compact)};
    return attachments;
}

QtMessageHandler previousHandler = nullptr;
bool keepMessages = false;

// Qt's X11 layer says this when the display has gone away (a desktop
// log-out ends the X server), then calls exit(1) from inside the event
// loop. Its exit handlers would take apart a program whose GUI is half gone
// and crash it. The session ends here instead, with what a quit leaves
// behind: no unfinished download. The window and its views need no taking
// apart for a display that no longer exists. Any thread may say it (the
// render thread's GL calls meet the broken connection too); the first one
// ends the process, and the others wait for that.
bool isDisplayLoss(QtMsgType type, const QString &message)
{
    return type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
}

[[noreturn]] void endAfterDisplayLoss()
{
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set()) {
        for (;;)
            ::pause();
    }
    UnfinishedDownloads::removeAll();
    ::_exit(0);
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (keepMessages && previousHandler)
        previousHandler(type, context, message);
    if (isDisplayLoss(type, message))
        endAfterDisplayLoss();
}

} // namespace

// ---- start-up steps ----

AppEnvironment::AppEnvironment(hostapi::HostContext *host, QObject *parent) : QObject(parent), host_(host) {}

AppEnvironment::~AppEnvironment()
{
    // A download still running has nothing whole to leave under its name.
    UnfinishedDownloads::removeAll();
    fallback_.reset();
    app_.reset();
    engine_.reset();
    if (Shell::backend() == backend_.get())
        Shell::setBackend(nullptr);
    if (Shell::shareIntent() == &ShareIntentService::instance()) {
        Shell::setShareIntent(nullptr);
        // The host's messenger may end with this environment; a share read
        // still finishing afterwards must find none rather than call a dead one.
        ShareIntentService::instance().setMessenger(nullptr);
    }
    if (messagesWatched_)
        qInstallMessageHandler(previousHandler);
}

void AppEnvironment::discardPrintOutput()
{
    // QUORVEL_DEBUG_OUTPUT=1 keeps Qt's messages for a developer's console.
    // Either way they are watched for the display going away.
    keepMessages = qEnvironmentVariableIntValue("QUORVEL_DEBUG_OUTPUT") == 1;
    previousHandler = qInstallMessageHandler(handleMessage);
    messagesWatched_ = true;
}

void AppEnvironment::startCrashReporting()
{
    // Without a configured address the client is off and sends nothing.
    CrashOptions options;
    options.dsn = BuildSettings::crashReportDsn();
    if (host_)
        options.release = host_->productVersion.section(QLatin1Char('+'), 0, 0);
    CrashClient::instance().configure(options);
    CrashClient::instance().start();
    QPointer<QQuickWindow> window = host_ ? host_->window : nullptr;
    CrashClient::instance().setAttachmentProvider([window] { return windowAttachments(window); });
    Shell::setCrashReporter(&CrashClient::instance());
}

void AppEnvironment::initializeLocalization()
{
    QCoreApplication::setOrganizationName(QStringLiteral("com.quorvel"));
    QCoreApplication::setApplicationName(QStringLiteral("quorvel"));
    if (host_ && !host_->productVersion.isEmpty())
        QCoreApplication::setApplicationVersion(host_->productVersion.section(QLatin1Char('+'), 0, 0));
    Localization::instance().initialize(&PreferenceStore::app(), QLocale::system().name());
}

void AppEnvironment::initializeWindowManager()
{
    if (!host_ || !host_->window || !host_->windowController)
        throw std::runtime_error("the host gave no window");
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    // The style is fixed once per process, before the first view.
    static const bool styled = [] {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        return true;
    }();
    Q_UNUSED(styled);
}

void AppEnvironment::applyWindowOptions(bool minimized)
{
    hostapi::WindowController *window = host_->windowController;
    window->setTitle(QStringLiteral("Quorvel"));
    window->setSize(QSize(1280, 800));
    window->center();
    // A transparent background draws black without a compositor; the views
    // paint their own background instead.
    QTimer::singleShot(0, this, [window, minimized] {
        if (!minimized) {
            window->show();
            window->focus();
        }
        // The hot-key service's re-registration has no effect.
    });
}

void AppEnvironment::preventClose() { host_->windowController->setPreventClose(true); }

namespace {
// The window handler's share check on focus: a waiting share goes to the
// share-intent service with the navigator, tried once more after 100 ms
// while the navigator is not ready; failures are ignored.
QCoro::Task<> shareOnFocus()
{
    co_await GlobalShortcutService::instance().reRegisterIfNeeded();
    ShareIntentPort *share = Shell::shareIntent();
    if (!share || !co_await share->wasLaunchedWithShareIntent())
        co_return;
    if (!Navigator::instance().isReady()) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(100);
        co_await timer;
        if (!Navigator::instance().isReady())
            co_return;
    }
    if (ShareIntentPort *again = Shell::shareIntent())
        co_await again->handleShareIntent(QPointer<Navigator>(&Navigator::instance()));
}
} // namespace

void AppEnvironment::registerWindowHandler()
{
    hostapi::WindowController *window = host_->windowController;
    setMainWindowActivator([window] {
        if (window->isMinimized())
            window->restore();
        window->show();
        window->focus();
    });
    // Closing only hides: the tray, timers and feeds stay alive.
    window->setCloseRequestedHandler([window] { window->hide(); });
    window->setFocusChangedHandler([](bool focused) {
        if (focused)
            runDetached(shareOnFocus(), QStringLiteral("window focus"), DetachedFailure::LogOnly);
    });
}

Tray *AppEnvironment::tray()
{
    // Made even while no tray host runs yet: one that starts later (a
    // panel coming up after the login) still shows the icon.
    if (!tray_)
        tray_ = std::make_unique<SystemTray>();
    return tray_.get();
}

std::optional<QString> AppEnvironment::ensureTrayIconOnDisk() { return TrayIconLoader::ensureTrayIconOnDisk(); }

bool AppEnvironment::fileExists(const QString &path) { return QFileInfo::exists(path); }

void AppEnvironment::registerTrayHandler(Tray &tray)
{
    hostapi::WindowController *window = host_->windowController;
    tray.setHandler(
        [window] {
            window->show();
            window->focus();
            runDetached(GlobalShortcutService::instance().reRegisterIfNeeded(), QStringLiteral("tray click"),
                        DetachedFailure::LogOnly);
        },
        // Preferences are written through already. Qt's exit lets the host
        // release its single-instance socket, so the next start is not
        // turned away as a second instance.
        [] { QCoreApplication::exit(0); });
}

QCoro::Task<> AppEnvironment::initializeHotKeys() { co_await GlobalShortcutService::instance().initialize(); }
QCoro::Task<> AppEnvironment::initializeStartAtLogin() { co_await StartupService::initialize(); }

QCoro::Task<> AppEnvironment::initializeBackendSession()
{
    // When the browser comes back from a sign-in, the user is looking at the
    // browser: bring our window forward again.
    if (host_ && host_->windowController) {
        hostapi::WindowController *window = host_->windowController;
        SupabaseService::instance().setWindowActivator([window] {
            if (window->isMinimized())
                window->restore();
            window->show();
            window->focus();
        });
    }
    if (!Shell::backend()) {
        backend_ = std::make_unique<SessionGateBackend>();
        Shell::setBackend(backend_.get());
    }
    co_await Shell::backend()->initialize();
}

AuthGateBackend *AppEnvironment::backend() { return Shell::backend(); }

void AppEnvironment::clearCaches()
{
    DeviceService::instance().clearRegistrationCache();
    TransferService::clearSharedTudData();
}

QCoro::Task<> AppEnvironment::startNotificationService()
{
    NotificationClickService &clicks = NotificationClickService::instance();
    if (host_)
        clicks.setWindowController(host_->windowController);
    Shell::setViewReadyHandler([this] { NotificationClickService::instance().setClickContext(app_.get()); });
    // Not awaited: the feed and the toast server come up in the background.
    runDetached(notificationService().initialize(), QStringLiteral("notification service"), DetachedFailure::LogOnly);
    co_return;
}

void AppEnvironment::startRootView()
{
    if (!Shell::shareIntent()) {
        ShareIntentService::instance().setMessenger(host_->messenger);
        Shell::setShareIntent(&ShareIntentService::instance());
    }
    colorScheme_ = std::make_unique<SystemColorScheme>();
    ThemeProvider::instance().setSystemColorScheme(colorScheme_.get());
    colorScheme_->watch();
    ThemeProvider::instance().build();

    Navigator::instance().setCurrentUserEmailSource([] {
        AuthGateBackend *backend = Shell::backend();
        if (!backend || !backend->isInitialized())
            return QString();
        const auto user = backend->currentUser();
        return user ? user->email : QString();
    });

    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    useRendererSafeStyle(*engine_);
    app_ = std::make_unique<QuorvelApp>(engine_.get(), host_->window, host_->messenger, tray_.get());
    app_->start();
}

void AppEnvironment::showFallbackView(const QString &error)
{
    app_.reset();
    Navigator::instance().reset();
    if (!engine_) {
        engine_ = std::make_unique<QQmlEngine>();
        engine_->addImportPath(QStringLiteral("qrc:/"));
        useRendererSafeStyle(*engine_);
    }
    const FallbackTexts texts = fallbackTexts(
        [](const QString &key) -> std::optional<QString> {
            if (!Localization::instance().isInitialized())
                return std::nullopt;
            return Localization::instance().lookup(key);
        },
        error);
    if (host_ && host_->windowController)
        host_->windowController->setTitle(QStringLiteral("Quorvel Desktop"));
    try {
        fallback_ = createView(engine_.get(), host_ ? host_->window : nullptr,
                               QUrl(QStringLiteral("qrc:/Quorvel/qml/FallbackErrorView.qml")),
                               {{QStringLiteral("titleText"), texts.title},
                                {QStringLiteral("headingText"), texts.heading},
                                {QStringLiteral("messageText"), texts.message}});
    } catch (...) {
        // Nothing is left to show it with.
    }
}

CrashReporter &AppEnvironment::crashReporter() { return Shell::crashReporter(); }

} // namespace quorvel
