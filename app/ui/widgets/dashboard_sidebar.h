// What the dashboard's sidebar asks of C++: the language list with native
// labels, the drawer's width, the version text, the download page and the
// choice of language. The sidebar itself holds no state.
#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace quorvel {

class DashboardSidebarSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    static constexpr int kCollapsedWidth = 80;
    static constexpr int kExpandedWidth = 280;

    explicit DashboardSidebarSupport(QObject *parent = nullptr);
    static DashboardSidebarSupport *create(QQmlEngine *, QJSEngine *);

    // {code, label} in menu order.
    static QVariantList languages();
    // The application's own version: the product version before any "+".
    static QString version();
    // 85 % of the window, at least 280 and at most 320.
    Q_INVOKABLE static int drawerWidth(qreal windowWidth);
    // "v1.0.1" expanded and in the drawer, "1.0.1" collapsed, nothing when empty.
    Q_INVOKABLE static QString versionText(const QString &version, bool collapsed);
    // The current language code, upper-cased, as the language button shows it.
    Q_INVOKABLE static QString currentLanguageCode();
    // Applies a language code; the one in use changes nothing.
    Q_INVOKABLE static void chooseLanguage(const QString &code);
    // Opens the download page in the browser; a failure is shown in the
    // message bar with the opener's word.
    Q_INVOKABLE static void launchDownloadPage();
    // The same, awaitable: answers the failure's text, empty when it opened.
    static QCoro::Task<QString> openDownloadPage();
};

} // namespace quorvel
