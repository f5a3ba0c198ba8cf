/*
 * Resolves route names to QML screen addresses and properties, and keeps its own stack of entries
 * (route name and page) that mirrors the root view's StackView. Each navigation method builds a
 * new copy of that stack, passes it through setStack(), and then emits navigationRequested for the
 * view to carry out. setStack() emits currentRouteChanged whenever the top route changes. attach()
 * and detach() set readiness. The share opener pushes "/quick-share" only while the navigator is
 * attached.
 */
#include "navigator.h"

#include "services/share_intent_service.h"
#include "shell_seams.h"

#include <QJSEngine>

namespace quorvel {

namespace {

// Shares open as the quick-share page over whatever a navigator shows,
// once its stack is attached.
class NavigatorShareOpener final : public QuickShareOpener {
public:
    // A null or destroyed navigator falls back to the singleton. The result is false while it is
    // detached; otherwise it is push()'s result, with the share shaped by quickShareProperties()
    // through resolve().
    bool openQuickShare(QPointer<Navigator> navigator, const QVariantMap &share) override
    {
        Navigator &target = navigator ? *navigator : Navigator::instance();
        return target.isReady() && target.push(QStringLiteral("/quick-share"), share);
    }
};

} // namespace

Navigator::Navigator(QObject *parent) : QObject(parent)
{
    // A share can only be opened on a navigator, so the first one made puts
    // the opener in place before the share service is handed any.
    static NavigatorShareOpener opener;
    // The comma expression runs inside a static initialiser, so the opener is installed once,
    // however many navigators are constructed.
    static const bool installed = (ShareIntentService::setQuickShareOpener(&opener), true);
    Q_UNUSED(installed)
}

Navigator &Navigator::instance()
{
    // Parentless and never deleted, so the instance lasts as long as the process.
    static Navigator *navigator = new Navigator(nullptr);
    return *navigator;
}

Navigator *Navigator::create(QQmlEngine *, QJSEngine *) { return sharedWithQml(instance()); }

QUrl Navigator::screenUrl(const QString &fileName)
{
    // For example, "LoginScreen.qml" becomes "qrc:/Quorvel/ui/screens/LoginScreen.qml".
    return QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/") + fileName);
}

// Always yields all three keys, with invalid variants for missing or null values. "app" is renamed
// to "sourceApp". Arguments that are not a map convert to an empty map, so every key is none.
QVariantMap quickShareProperties(const QVariant &arguments)
{
    const QVariantMap map = arguments.toMap();
    QVariantMap properties;
    const QVariant text = map.value(QStringLiteral("text"));
    properties.insert(QStringLiteral("text"), text.isValid() && !text.isNull() ? text.toString() : QVariant());
    const QVariant files = map.value(QStringLiteral("files"));
    if (files.isValid() && !files.isNull()) {
        QStringList paths;
        for (const QVariant &file : files.toList())
            paths << file.toString();
        properties.insert(QStringLiteral("files"), paths);
    } else {
        properties.insert(QStringLiteral("files"), QVariant());
    }
    const QVariant app = map.value(QStringLiteral("app"));
    properties.insert(QStringLiteral("sourceApp"), app.isValid() && !app.isNull() ? app.toString() : QVariant());
    return properties;
}

std::optional<RouteTarget> Navigator::resolve(const QString &name, const QVariant &arguments) const
{
    struct Row {
        const char *name;
        const char *file;
    };
    // A linear scan matches the name exactly. "/devices" and "/dashboard" open the same screen,
    // but each keeps its own name as routeName.
    static constexpr Row table[] = {
        {"/", "SplashScreen.qml"},
        {"/auth", "AuthWrapper.qml"},
        {"/login", "LoginScreen.qml"},
        {"/register", "RegisterScreen.qml"},
        {"/email-confirmation", "EmailConfirmationScreen.qml"},
        {"/device-setup", "DeviceSetupScreen.qml"},
        {"/forgot-password", "ForgotPasswordScreen.qml"},
        {"/devices", "DashboardScreen.qml"},
        {"/dashboard", "DashboardScreen.qml"},
        {"/test-share", "TestShareScreen.qml"},
        {"/quick-share", "QuickShareScreen.qml"},
    };
    for (const Row &row : table) {
        if (name != QLatin1String(row.name))
            continue;
        RouteTarget target{name, screenUrl(QLatin1String(row.file)), {}};
        if (name == QLatin1String("/email-confirmation"))
            target.properties.insert(QStringLiteral("email"), currentUserEmail_ ? currentUserEmail_() : QString());
        else if (name == QLatin1String("/quick-share"))
            target.properties = quickShareProperties(arguments);
        return target;
    }
    // The generator: these open the dashboard on its default page, under
    // the name "/dashboard".
    static const QStringList dashboardAliases = {QStringLiteral("/send"), QStringLiteral("/friends"),
                                                 QStringLiteral("/support"), QStringLiteral("/settings")};
    // Unlike table rows, an alias is renamed and carries the property sharedKey set to true.
    if (dashboardAliases.contains(name))
        return RouteTarget{QStringLiteral("/dashboard"), screenUrl(QStringLiteral("DashboardScreen.qml")),
                           {{QStringLiteral("sharedKey"), true}}};
    return std::nullopt;
}

void Navigator::attach()
{
    // Repeated calls emit nothing; readyChanged fires only on a real change.
    if (attached_)
        return;
    attached_ = true;
    emit readyChanged();
}

void Navigator::detach()
{
    if (!attached_)
        return;
    attached_ = false;
    emit readyChanged();
}

QStringList Navigator::routeStack() const
{
    QStringList names;
    for (const Entry &entry : stack_)
        names << entry.name;
    return names;
}

void Navigator::setStack(QList<Entry> stack)
{
    const QString before = currentRoute();
    const int depthBefore = int(stack_.size());
    stack_ = std::move(stack);
    // The depth check catches changes between unnamed pages. Pushing an unnamed page over another
    // one leaves the route "" with depth 1 → 2, so the signal still fires. Pushing "/login" over
    // "/login" emits nothing.
    if (currentRoute() != before || (currentRoute().isEmpty() && stack_.size() != depthBefore))
        emit currentRouteChanged();
}

QUrl Navigator::pageUrl(const QString &fileOrUrl)
{
    const QUrl url(fileOrUrl);
    // A bare file name has no scheme and is looked up in the screens folder; "qrc:/x/A.qml" is
    // kept as given.
    return url.scheme().isEmpty() ? screenUrl(fileOrUrl) : url;
}

int Navigator::findBelowTop(const QUrl &page) const
{
    // The condition i + 1 < size leaves out the top entry. Stacks of zero or one entry give -1.
    for (int i = 0; i + 1 < stack_.size(); ++i) {
        if (stack_.at(i).page == page)
            return i;
    }
    return -1;
}

bool Navigator::replace(const QString &name, const QVariant &arguments)
{
    auto target = resolve(name, arguments);
    if (!target)
        return false;
    const Entry entry{target->routeName, target->page};
    const int below = findBelowTop(target->page);
    // Example: the stack [/, /dashboard, X] and replace("/settings") give below = 1. The stack
    // becomes [/, /dashboard], the kept entry is renamed to the resolved name, and PopTo keeps
    // depth 2. PopTo carries only the depth, not the target's properties.
    if (below >= 0 && target->page == screenUrl(QStringLiteral("DashboardScreen.qml"))) {
        QList<Entry> stack = stack_.mid(0, below + 1);
        stack.last().name = entry.name;
        setStack(stack);
        emit navigationRequested(Operation::PopTo, QUrl(), {{QStringLiteral("depth"), below + 1}});
        return true;
    }
    // The gate decides from scratch: nothing of the old road may stay under
    // it (a dashboard left there would come back for the next sign-in).
    if (stack_.size() > 1 && target->page == screenUrl(QStringLiteral("AuthWrapper.qml"))) {
        setStack({entry});
        emit navigationRequested(Operation::ReplaceAll, target->page, target->properties);
        return true;
    }
    QList<Entry> stack = stack_;
    // On an empty stack, the entry is simply added, and Replace is still emitted.
    if (!stack.isEmpty())
        stack.removeLast();
    stack << entry;
    setStack(stack);
    emit navigationRequested(Operation::Replace, target->page, target->properties);
    return true;
}

bool Navigator::push(const QString &name, const QVariant &arguments)
{
    auto target = resolve(name, arguments);
    if (!target)
        return false;
    // An alias is recorded under its resolved name, so "/settings" appears as "/dashboard".
    setStack(stack_ + QList<Entry>{{target->routeName, target->page}});
    emit navigationRequested(Operation::Push, target->page, target->properties);
    return true;
}

void Navigator::replaceWithPage(const QString &fileName, const QVariantMap &properties)
{
    const QUrl page = pageUrl(fileName);
    QList<Entry> stack = stack_;
    if (!stack.isEmpty())
        stack.removeLast();
    // An empty name makes currentRoute() return "" while this page is on top.
    stack << Entry{QString(), page};
    setStack(stack);
    emit navigationRequested(Operation::Replace, page, properties);
}

void Navigator::pushPage(const QString &fileName, const QVariantMap &properties)
{
    const QUrl page = pageUrl(fileName);
    setStack(stack_ + QList<Entry>{{QString(), page}});
    emit navigationRequested(Operation::Push, page, properties);
}

bool Navigator::pop()
{
    // The bottom page is never popped; zero or one entry gives false and emits nothing.
    if (stack_.size() < 2)
        return false;
    QList<Entry> stack = stack_;
    stack.removeLast();
    setStack(stack);
    emit navigationRequested(Operation::Pop, QUrl(), {});
    return true;
}

// No navigationRequested is emitted; only currentRouteChanged fires, and only if the stack was not
// already empty.
void Navigator::reset() { setStack({}); }

} // namespace quorvel
