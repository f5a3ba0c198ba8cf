#include "navigator.h"

#include "shell_seams.h"

#include <QJSEngine>

namespace quorvel {

Navigator::Navigator(QObject *parent) : QObject(parent) {}

Navigator &Navigator::instance()
{
    static Navigator *navigator = new Navigator(nullptr);
    return *navigator;
}

Navigator *Navigator::create(QQmlEngine *, QJSEngine *) { return sharedWithQml(instance()); }

QUrl Navigator::screenUrl(const QString &fileName)
{
    return QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/") + fileName);
}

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
    if (dashboardAliases.contains(name))
        return RouteTarget{QStringLiteral("/dashboard"), screenUrl(QStringLiteral("DashboardScreen.qml")),
                           {{QStringLiteral("sharedKey"), true}}};
    return std::nullopt;
}

void Navigator::attach()
{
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

void Navigator::setStack(QStringList stack)
{
    const QString before = currentRoute();
    stack_ = std::move(stack);
    if (currentRoute() != before)
        emit currentRouteChanged();
}

bool Navigator::replace(const QString &name, const QVariant &arguments)
{
    auto target = resolve(name, arguments);
    if (!target)
        return false;
    QStringList stack = stack_;
    if (!stack.isEmpty())
        stack.removeLast();
    stack << target->routeName;
    setStack(stack);
    emit navigationRequested(Operation::Replace, target->page, target->properties);
    return true;
}

bool Navigator::push(const QString &name, const QVariant &arguments)
{
    auto target = resolve(name, arguments);
    if (!target)
        return false;
    setStack(stack_ + QStringList{target->routeName});
    emit navigationRequested(Operation::Push, target->page, target->properties);
    return true;
}

void Navigator::replaceWithPage(const QString &fileName, const QVariantMap &properties)
{
    QStringList stack = stack_;
    if (!stack.isEmpty())
        stack.removeLast();
    stack << QString(); // an unnamed page
    setStack(stack);
    emit navigationRequested(Operation::Replace, screenUrl(fileName), properties);
}

bool Navigator::pop()
{
    if (stack_.size() < 2)
        return false;
    QStringList stack = stack_;
    stack.removeLast();
    setStack(stack);
    emit navigationRequested(Operation::Pop, QUrl(), {});
    return true;
}

void Navigator::reset() { setStack({}); }

} // namespace quorvel
