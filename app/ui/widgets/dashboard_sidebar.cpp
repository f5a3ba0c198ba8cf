/*
 * Provides helpers without state for the dashboard sidebar, exposed to QML as a singleton: the
 * language menu rows, the version text and drawer width, the current language code, the language
 * switch through Localization, and opening the download page through UrlOpener with an error
 * message when that fails.
 */
#include "dashboard_sidebar.h"

#include "i18n/localization.h"
#include "platform/url_opener.h"
#include "services/build_settings.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "utils/detach.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJSEngine>

#include <algorithm>
#include <cmath>

namespace quorvel {

DashboardSidebarSupport::DashboardSidebarSupport(QObject *parent) : QObject(parent) {}

DashboardSidebarSupport *DashboardSidebarSupport::create(QQmlEngine *, QJSEngine *)
{
    // Each call builds a new object with no parent.
    return new DashboardSidebarSupport;
}

QVariantList DashboardSidebarSupport::languages()
{
    // Each row holds a code and its native label; the order here is the menu order.
    static const char *const rows[][2] = {
        {"en", "English"},
        {"ar", "العربية (Arabic)"},
        {"fr", "Français (French)"},
        {"es", "Español (Spanish)"},
        {"de", "Deutsch (German)"},
        {"tr", "Türkçe (Turkish)"},
        {"pt", "Português (Portuguese)"},
        {"it", "Italiano (Italian)"},
        {"zh", "中文 (Chinese)"},
        {"ja", "日本語 (Japanese)"},
        {"ko", "한국어 (Korean)"},
        {"hi", "हिन्दी (Hindi)"},
        {"ru", "Русский (Russian)"},
        {"nl", "Nederlands (Dutch)"},
        {"pl", "Polski (Polish)"},
        {"sv", "Svenska (Swedish)"},
        {"th", "ไทย (Thai)"},
        {"vi", "Tiếng Việt (Vietnamese)"},
        {"id", "Bahasa Indonesia (Indonesian)"},
        {"uk", "Українська (Ukrainian)"},
    };
    QVariantList list;
    for (const auto &row : rows)
        list << QVariantMap{{QStringLiteral("code"), QString::fromUtf8(row[0])}, {QStringLiteral("label"), QString::fromUtf8(row[1])}};
    return list;
}

// Everything from the first '+' on is dropped, so "1.0.1+x" gives "1.0.1".
QString DashboardSidebarSupport::version() { return QCoreApplication::applicationVersion().section(QLatin1Char('+'), 0, 0); }

int DashboardSidebarSupport::drawerWidth(qreal windowWidth)
{
    // For a window 400 wide, 85 % is 340, clamped to 320; for 300 it is 255, raised to 280.
    return int(std::clamp(std::floor(windowWidth * 0.85), 280.0, 320.0));
}

QString DashboardSidebarSupport::versionText(const QString &version, bool collapsed)
{
    if (version.isEmpty())
        return {};
    return collapsed ? version : QStringLiteral("v") + version;
}

QString DashboardSidebarSupport::currentLanguageCode()
{
    // Only the part before '_' is kept, so "pt_BR" shows as "PT".
    return Localization::instance().locale().section(QLatin1Char('_'), 0, 0).toUpper();
}

void DashboardSidebarSupport::chooseLanguage(const QString &code)
{
    // The code is compared with the whole locale string and is skipped only on an exact match.
    if (code == Localization::instance().locale())
        return;
    Localization::instance().setLocale(code);
}

namespace {
// Wraps the awaitable version and discards its QString, giving the Task<> that runDetached takes.
QCoro::Task<> openDownloadPageDetached() { co_await DashboardSidebarSupport::openDownloadPage(); }
} // namespace

void DashboardSidebarSupport::launchDownloadPage()
{
    runDetached(openDownloadPageDetached(), QStringLiteral("download page"), DetachedFailure::LogOnly);
}

QCoro::Task<QString> DashboardSidebarSupport::openDownloadPage()
{
    const QUrl url = BuildSettings::downloadPageUrl();
    const QString failure = co_await UrlOpener::open(url);
    // An empty string means the page opened; any other text is logged and shown under the
    // browser-open failure key.
    if (!failure.isEmpty()) {
        qDebug().noquote() << "Error launching URL: " + failure;
        DialogHost::instance().showError(trKey(QStringLiteral("client_custom.browser.open_failed"), {failure}));
    }
    co_return failure;
}

} // namespace quorvel
