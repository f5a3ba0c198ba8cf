// The application's one navigator (globalNavigatorKey): route names from
// the route table, resolved here, and carried out by the root view's
// StackView, which it drives through navigationRequested().
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace quorvel {

struct RouteTarget {
    // The name the route carries once open ("/settings" opens as "/dashboard").
    QString routeName;
    QUrl page;
    QVariantMap properties;
};

class Navigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString currentRoute READ currentRoute NOTIFY currentRouteChanged)
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)

public:
    // PopTo keeps the bottom `properties["depth"]` pages; ReplaceAll puts
    // the page in place of the whole stack.
    enum Operation { Replace, Push, Pop, PopTo, ReplaceAll };
    Q_ENUM(Operation)

    // No default constructor, so QML takes the one instance from create().
    explicit Navigator(QObject *parent);

    static Navigator &instance();
    static Navigator *create(QQmlEngine *, QJSEngine *);

    // The e-mail address "/email-confirmation" is opened with.
    void setCurrentUserEmailSource(std::function<QString()> source) { currentUserEmail_ = std::move(source); }

    // The route table and its generator; nothing for a name outside both.
    std::optional<RouteTarget> resolve(const QString &name, const QVariant &arguments = {}) const;
    static QUrl screenUrl(const QString &fileName);

    // The navigator exists once the root view's stack is attached.
    bool isReady() const { return attached_; }
    Q_INVOKABLE void attach();
    Q_INVOKABLE void detach();

    QString currentRoute() const { return stack_.isEmpty() ? QString() : stack_.constLast().name; }
    QStringList routeStack() const;

    // Replaces the current screen by the named route; false for an unknown
    // name. There is at most one dashboard and one gate: a dashboard asked
    // for from a page pushed over one is that dashboard again (the pages
    // above it are popped, its state kept), and the gate asked for from a
    // page pushed over others replaces the whole stack.
    Q_INVOKABLE bool replace(const QString &name, const QVariant &arguments = {});
    // Opens the named route over the current screen.
    Q_INVOKABLE bool push(const QString &name, const QVariant &arguments = {});
    // Replaces the current screen by a page without a route name: a file
    // name of ui/screens/ or a full address.
    Q_INVOKABLE void replaceWithPage(const QString &fileName, const QVariantMap &properties = {});
    // Opens a page without a route name over the current screen.
    Q_INVOKABLE void pushPage(const QString &fileName, const QVariantMap &properties = {});
    Q_INVOKABLE bool pop();

    // Forgets the stack (tests, and the fallback view that has no routes).
    void reset();

signals:
    void currentRouteChanged();
    void readyChanged();
    // The root view carries this out on its StackView.
    void navigationRequested(quorvel::Navigator::Operation operation, const QUrl &page, const QVariantMap &properties);

private:
    struct Entry {
        QString name; // empty for an unnamed page
        QUrl page;
    };
    void setStack(QList<Entry> stack);
    static QUrl pageUrl(const QString &fileOrUrl);
    // The lowest entry below the top that shows this page, or -1.
    int findBelowTop(const QUrl &page) const;

    QList<Entry> stack_;
    bool attached_ = false;
    std::function<QString()> currentUserEmail_;
};

// "/quick-share" arguments: "text", "files" (every element as a text) and
// "app"; missing ones are none. "fromShareSheet" is not read.
QVariantMap quickShareProperties(const QVariant &arguments);

} // namespace quorvel
