// The history page over many transfers: a stand-in process started for the
// run is seeded with N transfers of the signed-in account (texts and files,
// one recipient each); the real page (TransactionsScreen.qml over its state)
// is opened cold (history cache empty: the request, the sort and the first
// page), closed and opened again from the cache, and typed into. Each figure
// runs from the action to the first frame swapped after the page showed its
// result. Resident size of this process before the first open and after the
// last keystroke.
//
//   history_bench --server <quorvel-localbackend> [--transfers 10000] [--runs 3]
//
// Renders with whatever Qt Quick is given: QT_QPA_PLATFORM=offscreen with
// QT_QUICK_BACKEND=software by default, or xcb under Xvfb.

#include "bench_support.h"

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "providers/theme_provider.h"
#include "services/supabase_service.h"
#include "services/transfer_service.h"
#include "supabase/secret_store.h"
#include "ui/screens/transactions_screen.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

using namespace bench;
using namespace quorvel;

namespace {

// Resident size of this process in MiB; a failed read gives -1 / 1024, just under zero.
double rssMiB() { return double(statusValueKiB(0, "VmRSS:")) / 1024.0; }

// Depth-first search that returns the first item with that objectName, the root included; null
// when none matches or root is null.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// Stamps every swapped frame, so a figure can end at the first frame after
// the page showed what was asked.
struct FrameClock {
    QElapsedTimer clock;
    qint64 lastSwap = -1;
    explicit FrameClock(QQuickWindow &window)
    {
        clock.start();
        // lastSwap stays -1 until the first swap, which run() waits for before any figure; the
        // direct connection stamps the swap when the signal is emitted, not when the event loop
        // later gets to it.
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { lastSwap = clock.elapsed(); },
                         Qt::DirectConnection);
    }
    // Waits for `ready`, then for a frame swapped after it: answers that
    // frame's time in ms after `from`, or -1 past the time limit.
    template<typename Ready>
    qint64 until(qint64 from, QQuickWindow &window, Ready ready)
    {
        // The page gets up to 120 s to show its result; qWaitFor processes events while it polls,
        // so loading and rendering go on meanwhile.
        if (!QTest::qWaitFor(ready, 120000))
            return -1;
        const qint64 readyAt = clock.elapsed();
        // An explicit update request makes a frame follow even when nothing else schedules one
        // after the state became ready.
        window.requestUpdate();
        // Only a swap stamped at or after readyAt counts: with from 1000, ready at 1180 and a swap
        // at 1195, the answer is 195 ms.
        if (!QTest::qWaitFor([&] { return lastSwap >= readyAt; }, 10000))
            return -1;
        return lastSwap - from;
    }
};

QCoro::Task<> seed(Server &server, int count)
{
    const QJsonObject userSeed{{"email", "bench@x.test"}, {"password", "secret123"}, {"metadata", QJsonObject{{"first_name", "Bench"}}}};
    const QString uid = (co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/seed/user"), userSeed))
                            .toObject()
                            .value("id")
                            .toString();
    const QJsonArray devices{QJsonObject{{"user_id", uid}, {"device_id", "bench"}, {"name", "Bench"}, {"platform", "linux"}},
                             QJsonObject{{"user_id", uid}, {"device_id", "desk"}, {"name", "Desk"}, {"platform", "windows"}}};
    const QJsonArray rows = (co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/seed/devices"), devices)).toArray();
    const QString desk = rows.at(1).toObject().value("id").toString();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Rows are sent in batches of 1000, so 10000 transfers take ten transfer requests and ten
    // target requests.
    for (int first = 0; first < count; first += 1000) {
        QJsonArray transfers, targets;
        for (int i = first; i < std::min(count, first + 1000); ++i) {
            // Ids are zero-padded to five digits, t00000 to t09999 for the default count, so they
            // keep one width up to 100000 transfers.
            const QString id = QStringLiteral("t%1").arg(i, 5, 10, QLatin1Char('0'));
            // Each transfer is created one minute before the previous one; expiry is three days
            // after creation, except when i % 3 is 0, which expired a day before its creation.
            QJsonObject transfer{{"id", id}, {"sender_id", uid},
                                 {"created_at", now.addSecs(-60 * i).toString(Qt::ISODateWithMs)},
                                 {"expires_at", now.addSecs(-60 * i).addDays(i % 3 ? 3 : -1).toString(Qt::ISODateWithMs)}};
            // Odd indices become files whose file_name holds two names separated by '|', even ones
            // texts, so a count of 10000 gives 5000 of each.
            if (i % 2) {
                transfer.insert("kind", "file");
                transfer.insert("file_name", QStringLiteral("report-%1.pdf|photo-%1.jpg").arg(i));
                transfer.insert("file_size", 1000 + i);
            } else {
                transfer.insert("kind", "text");
                transfer.insert("text_payload", QStringLiteral("note number %1 about the plan").arg(i));
            }
            transfers.append(transfer);
            // Every transfer targets the second seeded device with status completed, so each has
            // exactly one recipient.
            targets.append(QJsonObject{{"transfer_id", id}, {"target_device_id", desk}, {"status", "completed"}});
        }
        // Transfers are seeded before the target rows that name their ids.
        co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/seed/transfers"), transfers);
        co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/seed/transfer_targets"), targets);
    }
}

struct Page {
    std::unique_ptr<QObject> object;
    QQuickItem *item = nullptr;
    TransactionsScreenState *state = nullptr;
};

Page openPage(QQmlEngine &engine, QQuickWindow &window)
{
    // The page is the real QML screen from the resources; a component that is not ready, whether
    // failed or still loading, throws with its error text.
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/TransactionsScreen.qml")));
    if (!component.isReady())
        throw std::runtime_error("the page does not load: " + component.errorString().toStdString());
    Page page;
    // The Page owns the created object, so leaving a Page's scope destroys the page and detaches
    // it from the window.
    page.object.reset(component.create());
    page.item = qobject_cast<QQuickItem *>(page.object.get());
    page.item->setParentItem(window.contentItem());
    page.item->setSize(window.size());
    // state is null when the historyState property holds no TransactionsScreenState, which the
    // ready predicate below checks.
    page.state = page.item->property("historyState").value<TransactionsScreenState *>();
    return page;
}

QCoro::Task<int> run(Server &server, int count, int runs)
{
    QTextStream out(stdout);
    co_await seed(server, count);
    // Static, so the store whose address goes to the service stays valid after this coroutine
    // returns.
    static supabase::MemorySecretStore secrets;
    auto &session = SupabaseService::instance();
    session.setBackendConfig({server.baseUrl, server.anonKey, &secrets});
    co_await session.initialize();
    co_await session.signInWithEmail(QStringLiteral("bench@x.test"), QStringLiteral("secret123"));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(1280, 900);
    window.show();
    FrameClock frames(window);
    // The wait for a first frame keeps the window's initial show out of the cold figure.
    if (!QTest::qWaitFor([&] { return frames.lastSwap >= 0; }, 5000))
        throw std::runtime_error("the window shows no frame");
    const double rssBefore = rssMiB();

    // Only cheap reads here: `cards` and `rows` are computed on each read,
    // and a wait that read them would add its own share to the figure.
    const auto shown = [](const Page &page) {
        // The predicate captures the Page by reference, so it is used only while that Page lives,
        // as in each until() call. Ready means loading finished with rows loaded and the
        // historyRows list reporting a positive count.
        return [&page] {
            QQuickItem *list = findItem(page.item, QStringLiteral("historyRows"));
            return page.state && !page.state->isLoading() && page.state->loadedCount() > 0 && list
                   && list->property("count").toInt() > 0;
        };
    };
    std::vector<qint64> cold, cached;
    std::vector<std::vector<qint64>> keys;
    int loaded = 0, matches = 0;
    const QString typed = QStringLiteral("123");
    for (int r = 0; r < runs; ++r) {
        // Emptying the shared data makes this open request, sort and page from scratch; the second
        // open in this run then finds the data kept.
        TransferService::clearSharedTudData();
        qint64 t0 = frames.clock.elapsed();
        {
            Page page = openPage(engine, window);
            cold.push_back(frames.until(t0, window, shown(page)));
            // loaded and matches keep only the last run's values for the report.
            loaded = page.state->loadedCount();
            // A page that finished with an error message ends the benchmark with exit code 3
            // through runAgainstServer.
            if (!page.state->errorMessage().isEmpty())
                throw std::runtime_error("the history failed: " + page.state->errorMessage().toStdString());
        }
        t0 = frames.clock.elapsed();
        Page page = openPage(engine, window);
        cached.push_back(frames.until(t0, window, shown(page)));

        // Keystrokes into the search field, each timed to its frame.
        auto *search = findItem(page.item, QStringLiteral("historySearch"));
        if (!search)
            throw std::runtime_error("no search field");
        // Focus is moved first so that keyClick on the window reaches the search field.
        search->forceActiveFocus();
        std::vector<qint64> run;
        for (const QChar c : typed) {
            const QString before = page.state->searchQuery();
            t0 = frames.clock.elapsed();
            QTest::keyClick(&window, c.toLatin1());
            // Each wait ends when the query has grown by exactly that character, for example "12"
            // after "1", then runs on to the next swapped frame.
            run.push_back(frames.until(t0, window, [&] { return page.state->searchQuery() == before + c; }));
        }
        matches = page.state->totalCount();
        keys.push_back(run);
    }
    const double rssAfter = rssMiB();

    // The label is padded to 40 columns and each run's value is printed in a 7-wide column; -1
    // marks a wait that timed out.
    const auto line = [&](const char *label, const std::vector<qint64> &values) {
        QString text = QString::asprintf("%-40s", label);
        for (qint64 v : values)
            text += QString::asprintf(" %7lld", static_cast<long long>(v));
        out << text << Qt::endl;
    };
    out << QString::asprintf("%d transfers seeded, %d loaded by the page, %d runs, renderer %s/%s\n", count, loaded, runs,
                             qPrintable(QGuiApplication::platformName()),
                             qPrintable(qEnvironmentVariable("QT_QUICK_BACKEND", QStringLiteral("default"))));
    line("open, cold, to first frame (ms)", cold);
    line("open, cached, to first frame (ms)", cached);
    // keys holds one vector per run with one value per typed character; this regroups them per
    // character, labelled with the prefix typed so far: "1", "12", "123".
    for (int k = 0; k < typed.size(); ++k) {
        std::vector<qint64> values;
        for (const auto &run : keys)
            values.push_back(run[size_t(k)]);
        const QByteArray label = QStringLiteral("keystroke \"%1\" to frame (ms)").arg(typed.left(k + 1)).toUtf8();
        line(label.constData(), values);
    }
    out << QString::asprintf("rows matching \"%s\": %d\n", qPrintable(typed), matches);
    out << QString::asprintf("resident size before the first open %.1f MiB, after the last keystroke %.1f MiB\n", rssBefore,
                             rssAfter);
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // An explicitly chosen platform, such as xcb under Xvfb, is kept; only an unset one becomes
    // offscreen, and only offscreen without a chosen backend gets the software renderer.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen") && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"server", "quorvel-localbackend executable", "path"});
    parser.addOption({"transfers", "transfers seeded", "n", "10000"});
    parser.addOption({"runs", "cold and cached opens and typing, each", "n", "3"});
    parser.process(app);
    // Theme and language are fixed before any page is created, so every run renders the same page;
    // the store is static so it stays valid as long as Localization may use it.
    ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    static MemoryPreferenceStore store;
    Localization::instance().initialize(&store, QStringLiteral("en_US"));
    const int count = parser.value("transfers").toInt();
    // With --runs 0 nothing is timed, and each report line prints its label with no values.
    const int runs = parser.value("runs").toInt();
    // The executable comes only from --server; when it is missing or cannot start, no token
    // arrives and the exit code is 2.
    return runAgainstServer(app, parser.value("server"), [&](Server &server) { return run(server, count, runs); });
}
