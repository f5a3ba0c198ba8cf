// Pictures of the history page for review, against the in-process stand-in:
// the page wide, compact and dark over 64 transfers (texts, files, one with
// markup in its text, some expired), its second page, the filter dialog, and
// the activity card with the chips of applied filters; the page in Arabic
// (right to left) and German, the filter dialog and its date picker in the
// dark theme. Material elevation needs a real X server:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb
//       build/bin/receiving_screenshots docs/screenshots
#include "backend_fixture.h"

#include "i18n/localization.h"

#include "app_environment.h"
#include "providers/preference_store.h"
#include "providers/theme_provider.h"
#include "quick_items.h"
#include "screenshot_app.h"
#include "screenshot_support.h"
#include "shell_test_support.h"
#include "startup.h"
#include "ui/navigator.h"
#include "ui/screens/transactions_screen.h"

#include <QApplication>
#include <QDateTime>
#include <QQuickItem>
#include <QTest>

using namespace quorvel;
using namespace quorvel::test;

namespace {

void seedHistory(coretest::BackendFixture &backend, const QString &user)
{
    const QStringList texts{"Meeting moved to 3 pm, room B", "<b>not bold</b> — a sender's markup stays text",
                            "https://example.org/agenda", "Shopping: milk, bread, coffee"};
    const QStringList files{"quarterly-report.pdf", "holiday.jpg|beach.jpg|sunset.jpg", "slides.pptx",
                            "invoice-2041.pdf|receipt.png"};
    const QStringList targets{"desk", "phone"};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonArray transfers, rows;
    for (int i = 0; i < 64; ++i) {
        const QString id = QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0'));
        const QDateTime created = now.addSecs(-3600 * 5 * i);
        QJsonObject transfer{{"id", id}, {"sender_id", user}, {"created_at", created.toString(Qt::ISODateWithMs)},
                             {"expires_at", created.addDays(i < 20 ? 3 : 1).toString(Qt::ISODateWithMs)}};
        if (i % 3 == 1) {
            transfer.insert("kind", "text");
            transfer.insert("text_payload", texts[i % texts.size()]);
        } else {
            transfer.insert("kind", "file");
            transfer.insert("file_name", files[i % files.size()]);
            transfer.insert("file_size", 250'000 * (i + 1));
            // Several files with a message: the card lists the message, then the files.
            if (files[i % files.size()].contains('|'))
                transfer.insert("text_payload", QStringLiteral("Here are the files from %1").arg(i % 2 ? "Monday" : "the trip"));
        }
        transfers.append(transfer);
        rows.append(QJsonObject{{"transfer_id", id}, {"target_device_id", targets[i % 2]},
                                {"status", i % 7 == 3 ? "declined" : "completed"}});
    }
    backend.control("POST", "/__test/seed/transfers", transfers);
    backend.control("POST", "/__test/seed/transfer_targets", rows);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScreenshotSet shots(argc, argv, QStringLiteral("receiving"), 700);

    coretest::BackendFixture backend;
    const QString ann = ScreenshotApp::seedUser(backend, "ann@x.test", "Ann", "Lee");
    ScreenshotApp::seedOtherDevices(backend, ann);
    seedHistory(backend, ann);
    ScreenshotApp started(backend, QSize{1400, 1000});
    QQuickWindow *window = started.window;

    started.signInToDeviceSetup("ann@x.test");
    started.finishDeviceSetup(QStringLiteral("LAP"));
    started.showDashboardPage(0);

    QObject *page = nullptr;
    shots.expect(QTest::qWaitFor([&] { return (page = findObject(window->contentItem(), QStringLiteral("transactionsScreen"))) != nullptr; }, 10000),
           "no history page");
    auto *history = page ? page->property("historyState").value<TransactionsScreenState *>() : nullptr;
    shots.expect(history && QTest::qWaitFor([&] { return !history->isLoading() && history->loadedCount() == 64; }, 15000),
           "the history did not load the 64 transfers");
    if (!history)
        return shots.exitCode();
    shots.shoot(window, QStringLiteral("history-wide"), 1500);
    // The second page: older transfers, the expired ones among them.
    history->goToPage(2);
    shots.shoot(window, QStringLiteral("history-page-two"));
    history->goToPage(1);

    invokeNamed(window, "historyFilter", "clicked");
    shots.shoot(window, QStringLiteral("history-filter"));
    if (QObject *dialog = page->findChild<QObject *>(QStringLiteral("filterDialog")))
        QMetaObject::invokeMethod(dialog, "close");
    QTest::qWait(400);

    // The activity card and the chips of what narrows the list.
    history->applyFilters(QStringLiteral("Completed"), QStringLiteral("All"), QDate::currentDate().addDays(-10),
                          QDate::currentDate());
    history->setSearchQuery(QStringLiteral("pdf"));
    shots.expect(QTest::qWaitFor([&] { return !history->isLoading() && history->filterChips().size() >= 2; }, 10000),
           "the filters show no chips");
    shots.shoot(window, QStringLiteral("history-chips"), 1200);
    history->clearFilters();
    QTest::qWait(300);

    // Right to left, with the filter dialog over it; then the longer German texts.
    Localization::instance().setLocale(QStringLiteral("ar"));
    shots.shoot(window, QStringLiteral("history-arabic"), 1000);
    invokeNamed(window, "historyFilter", "clicked");
    shots.shoot(window, QStringLiteral("history-filter-arabic"));
    if (QObject *dialog = page->findChild<QObject *>(QStringLiteral("filterDialog")))
        QMetaObject::invokeMethod(dialog, "close");
    QTest::qWait(400);
    Localization::instance().setLocale(QStringLiteral("de"));
    shots.shoot(window, QStringLiteral("history-german"), 1000);
    Localization::instance().setLocale(QStringLiteral("en"));

    ThemeProvider::instance().setThemeMode(ThemeProvider::Dark);
    shots.shoot(window, QStringLiteral("history-dark"));
    invokeNamed(window, "historyFilter", "clicked");
    shots.shoot(window, QStringLiteral("history-filter-dark"));
    invokeNamed(window, "fromButton", "clicked");
    shots.shoot(window, QStringLiteral("history-date-picker-dark"));
    if (QObject *picker = page->findChild<QObject *>(QStringLiteral("datePicker")))
        QMetaObject::invokeMethod(picker, "close");
    if (QObject *dialog = page->findChild<QObject *>(QStringLiteral("filterDialog")))
        QMetaObject::invokeMethod(dialog, "close");
    QTest::qWait(400);
    Localization::instance().setLocale(QStringLiteral("ar"));
    window->resize(700, 1000);
    shots.shoot(window, QStringLiteral("history-compact-arabic-dark"), 1000);
    Localization::instance().setLocale(QStringLiteral("en"));
    window->resize(1400, 1000);
    window->resize(700, 1000);
    shots.shoot(window, QStringLiteral("history-compact-dark"));
    ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    shots.shoot(window, QStringLiteral("history-compact"));
    return shots.exitCode();
}
