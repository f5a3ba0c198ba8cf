// The update check against the stand-in's public "Updates" bucket, and the
// mandatory dialog's Linux road with a stand-in opener on the PATH.
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "backend_fixture.h"
#include "providers/preference_store.h"
#include "services/build_settings.h"
#include "services/update_dialog.h"
#include "services/update_service.h"
#include "utils/clock.h"

using namespace quorvel;

namespace {
const QString kManifestPath = QStringLiteral("/storage/v1/object/public/Updates/latest.json");

struct Opened {
    QString version;
    QString url;
    QString changelog;
};
} // namespace

class UpdateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<coretest::BackendFixture> backend;
    MemoryPreferenceStore store;
    QList<Opened> dialogs;
    UpdateService &service = UpdateService::instance();

    // Uploads the manifest through the fixture's control endpoint; if the answer is not 200,
    // QCOMPARE records a failure and returns from this helper only, so the calling test carries
    // on.
    void publish(const QJsonObject &manifest)
    {
        QCOMPARE(backend->control("POST", QStringLiteral("/__test/storage/Updates/latest.json"), manifest).status, 200);
    }
    // Runs one update check to completion by blocking on the coroutine; the context goes in as a
    // QPointer so the service can tell whether it was destroyed while the request ran.
    void check(QObject *context)
    {
        QCoro::waitFor(service.checkForUpdates(QPointer<QObject>(context)));
    }
    // The journal entries for the manifest path, one per request the fixture received, each with
    // the request headers and the answer status.
    QJsonArray manifestRequests() { return backend->journal(kManifestPath); }

private slots:
    void init()
    {
        backend = std::make_unique<coretest::BackendFixture>();
        // The service is a process-wide singleton, so it is reset here and given the store,
        // version, manifest URL and opener again before every test.
        service.resetForTest();
        store.values.clear();
        dialogs.clear();
        service.setStoreForTest(&store);
        service.setRunningVersionForTest(QStringLiteral("1.0.1"));
        // Resolving the absolute path against the fixture's base URL points the service at this
        // test's local server rather than any real host.
        service.setManifestUrlForTest(backend->server().baseUrl().resolved(QUrl(kManifestPath)));
        // The opener only records its arguments, so a test counts and inspects dialogs without
        // showing one.
        service.setDialogOpenerForTest([this](QString version, QString url, QString changelog) {
            dialogs << Opened{version, url, changelog};
        });
    }
    void cleanup()
    {
        // The singleton is reset before the backend goes, so nothing left over from this test
        // reaches the next one.
        service.resetForTest();
        backend.reset();
    }

    // Trace: the first check gets 200 and stores an ETag; 599 s later no request is made; at 600 s
    // a conditional request gets 304; after a republish and another 600 s, a 200 brings a new ETag
    // and a second dialog.
    void newerVersionOpensTheDialogOncePerInterval()
    {
        ManualClock clock;
        QObject dashboard;
        publish({{"version", "9.0.0"}, {"changelog", "Faster sending"}});
        check(&dashboard);
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().version, QStringLiteral("9.0.0"));
        QCOMPARE(dialogs.first().changelog, QStringLiteral("Faster sending"));
        // The manifest carries no download address, yet the opener receives one ending in the
        // bucket's Quorvel.exe.
        QVERIFY(dialogs.first().url.endsWith(QLatin1String("/storage/v1/object/public/Updates/Quorvel.exe")));
        QJsonArray requests = manifestRequests();
        QCOMPARE(requests.size(), 1);
        // The first request is unconditional because no ETag has been stored yet.
        QVERIFY(!requests.at(0)[QStringLiteral("headers")].toObject().contains(QStringLiteral("if-none-match")));
        const std::optional<QString> etag = service.etag();
        QVERIFY(etag && !etag->isEmpty());

        // Before 600 s nothing is sent.
        clock.advanceSeconds(599);
        check(&dashboard);
        QCOMPARE(manifestRequests().size(), 1);

        // After 600 s: a conditional request, 304, no dialog, the ETag kept.
        clock.advanceSeconds(1);
        check(&dashboard);
        requests = manifestRequests();
        QCOMPARE(requests.size(), 2);
        // The stored ETag goes back as if-none-match, and the fixture answers 304 because the
        // manifest is unchanged.
        QCOMPARE(requests.at(1)[QStringLiteral("headers")][QStringLiteral("if-none-match")].toString(), *etag);
        QCOMPARE(requests.at(1)[QStringLiteral("status")].toInt(), 304);
        QCOMPARE(dialogs.size(), 1);
        // A 304 leaves the stored ETag as it was.
        QCOMPARE(service.etag(), etag);

        // A republished manifest: a new ETag and a full answer.
        publish({{"version", "9.0.1"}});
        // Another full 600 s after the previous request, so the interval has passed again.
        clock.advanceSeconds(600);
        check(&dashboard);
        requests = manifestRequests();
        QCOMPARE(requests.at(2)[QStringLiteral("status")].toInt(), 200);
        QVERIFY(service.etag() != etag);
        QCOMPARE(dialogs.size(), 2);
        QCOMPARE(dialogs.last().version, QStringLiteral("9.0.1"));
    }

    void offersThatOpenNoDialog_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("markerAfter");
        QTest::newRow("not newer: marker cleared") << "1.0.1.0" << "9.0.0" << false << "";
        // The offered version equals the marker, so it counts as installed and waiting for a
        // restart; no dialog, and the marker stays.
        QTest::newRow("installed, waiting for a restart") << "9.0.0" << "9.0.0" << false << "9.0.0";
        // "1.0.2-beta" is newer than 1.0.1 and is offered even with its suffix; no marker is
        // written.
        QTest::newRow("a pre-release suffix is offered") << "1.0.2-beta" << "" << true << "";
    }

    void offersThatOpenNoDialog()
    {
        QFETCH(QString, version);
        QFETCH(QString, marker);
        QFETCH(bool, dialog);
        QFETCH(QString, markerAfter);
        // An empty marker means none is written; otherwise the store is handed to the service
        // again after the write so the marker is in place before the check.
        if (!marker.isEmpty()) {
            store.writeString(QString::fromLatin1(UpdateService::kMarkerKey), marker);
            service.setStoreForTest(&store);
        }
        publish({{"version", version}});
        QObject dashboard;
        check(&dashboard);
        QCOMPARE(dialogs.size(), dialog ? 1 : 0);
        // Both the service's view and the stored value must match, with a missing value read as
        // the empty string.
        QCOMPARE(service.lastInstalledVersion().value_or(QString()), markerAfter);
        QCOMPARE(store.readString(QString::fromLatin1(UpdateService::kMarkerKey)).value_or(QString()), markerAfter);
    }

    void goneDashboardGetsNoDialog()
    {
        publish({{"version", "9.0.0"}});
        // The 300 ms delay keeps the request in flight long enough for the dashboard to be
        // destroyed before the answer comes.
        backend->fault({{"path", kManifestPath}, {"delay_ms", 300}});
        auto dashboard = std::make_unique<QObject>();
        auto task = service.checkForUpdates(QPointer<QObject>(dashboard.get()));
        dashboard.reset();
        QCoro::waitFor(std::move(task));
        // The request is still sent once; only the dialog is dropped because its context is gone.
        QCOMPARE(manifestRequests().size(), 1);
        QVERIFY(dialogs.isEmpty());
    }

    void slowManifestGivesUp()
    {
        // A 400 ms timeout against a 5000 ms delay: the check must give up and finish well inside
        // the 4000 ms wait, with no dialog.
        service.setTimeoutForTest(400);
        publish({{"version", "9.0.0"}});
        backend->fault({{"path", kManifestPath}, {"delay_ms", 5000}});
        QObject dashboard;
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await service.checkForUpdates(QPointer<QObject>(&dashboard));
            done = true;
        };
        // The task has to stay alive in this scope while QTRY runs the event loop; dropping it
        // could end the check before done is set.
        auto task = run();
        QTRY_VERIFY_WITH_TIMEOUT(done, 4000);
        QVERIFY(dialogs.isEmpty());
    }

    void wrongKindOfKeyEndsTheCheck()
    {
        // exe_url holds a number instead of a string; even with a newer version, the check ends
        // without a dialog.
        publish({{"version", "9.0.0"}, {"exe_url", 7}});
        QObject dashboard;
        check(&dashboard);
        QVERIFY(dialogs.isEmpty());
    }

    // ---- the dialog's Linux road ----

    void updateNowOpensTheBuildsDownloadPage_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("complaint"); // the opener's error output
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("error");
        // Exit code 0 with no error output must end in Opened with an empty error.
        QTest::newRow("opener succeeds") << 0 << "" << int(UpdateDialogController::Opened) << "";
        // The failure names why, in the opener's words when it gave any.
        QTest::newRow("opener fails silently")
            << 3 << "" << int(UpdateDialogController::Failed)
            << "Could not open the download page: xdg-open ended with exit code 3";
        // When the opener writes to stderr, that text replaces the generic exit-code message.
        QTest::newRow("opener fails with a reason")
            << 4 << "no method available for opening the page" << int(UpdateDialogController::Failed)
            << "Could not open the download page: no method available for opening the page";
    }

    void updateNowOpensTheBuildsDownloadPage()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, complaint);
        QFETCH(int, phase);
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("opened"));
        const QString opener = dir.filePath(QStringLiteral("xdg-open"));
        QFile script(opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The fake xdg-open appends each argument on its own line to record, sleeps 0.2 s so the
        // busy state can be observed, writes complaint to stderr and exits with exitCode; arg
        // fills %1, %2 and %3 in that order.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\nsleep 0.2\nprintf '%3' >&2\nexit %2\n")
                         .arg(record)
                         .arg(exitCode)
                         .arg(complaint)
                         .toUtf8());
        script.close();
        // Owner-execute permission is needed for the controller to run the script.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The opener path is static, so it is cleared at the end of the test.
        UpdateDialogController::setOpenerForTest(opener);

        UpdateDialogController dialog;
        dialog.setProperty("newVersion", QStringLiteral("9.0.0"));
        dialog.updateNow();
        // busy is already true right after the call because the script is still sleeping.
        QVERIFY(dialog.busy());
        dialog.updateNow(); // ignored while the opener runs
        QTRY_COMPARE(int(dialog.phase()), phase);
        QFile opened(record);
        QVERIFY(opened.open(QIODevice::ReadOnly));
        // The build's page, never an address from the manifest, opened once.
        QCOMPARE(opened.readAll(), BuildSettings::downloadPageUrl().toString().toUtf8() + '\n');
        QTEST(dialog.error(), "error");
        if (exitCode != 0) {
            // Retry runs the opener again.
            dialog.updateNow();
            QVERIFY(dialog.busy());
            QTRY_COMPARE(int(dialog.phase()), phase);
        }
        // Without this reset, later tests would run a script from a temporary directory that has
        // already been removed.
        UpdateDialogController::setOpenerForTest({});
    }

    void closeAppExitsWithZeroAfterAPause()
    {
        std::optional<int> exitCode;
        // The exit hook is replaced so that closeApp does not end the test process.
        UpdateDialogController::setExitForTest([&](int code) { exitCode = code; });
        UpdateDialogController dialog;
        dialog.closeApp();
        // No exit code right after the call: closeApp exits only after a delay, and QTRY waits for
        // that.
        QVERIFY(!exitCode);
        QTRY_COMPARE(exitCode, std::optional<int>(0));
        UpdateDialogController::setExitForTest({});
    }
};

// Creates the application object and runs each private slot as a test, with init and cleanup
// around each one.
QTEST_MAIN(UpdateTest)
#include "update_test.moc"
