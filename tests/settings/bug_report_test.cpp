// The bug report: the screenshot list's limit, the object keys, the field
// rules, and the filing against the in-process stand-in (screenshots
// streamed one after the other, the row with their addresses in order, and
// no row when a screenshot could not be uploaded).
#include "backend_fixture.h"
#include "settings_test_support.h"
#include "test_support.h"

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/widgets/bug_report_dialog.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quorvel;
using namespace coretest;
using namespace settingstest;

namespace {

// Email of the user each filing test seeds and signs in.
const QString kEmail = QStringLiteral("ann@x.test");

// Numbered paths such as names(3, "/b/") giving "/b/0", "/b/1" and "/b/2".
QStringList names(int n, const QString &prefix)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << prefix + QString::number(i);
    return out;
}

} // namespace

class BugReportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> backend;
    // Holds the screenshot files for the whole test object. It is removed when the object is
    // destroyed.
    QTemporaryDir files;

    // Creates parent folders first, so names such as "my.shots/screen" work. By default it writes
    // 2048 bytes of 'x'. Failures to open or write are not checked.
    QString writeFile(const QString &relative, const QByteArray &bytes = QByteArray(2048, 'x'))
    {
        const QString path = files.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    QJsonArray reports(const QString &uid)
    {
        // Reads the bug_reports rows filed by one user through the test backend's table endpoint.
        return backend->control("GET", "/__test/table/bug_reports?user_id=" + uid).json.toArray();
    }
    QStringList objectKeys()
    {
        QStringList keys;
        for (const QJsonValue &o : backend->control("GET", "/__test/objects").json.toArray())
            if (o.toObject().value("bucket").toString() == QLatin1String("bug-reports"))
                keys << o.toObject().value("key").toString();
        return keys;
    }

private slots:
    void initTestCase() { settingstest::useEnglish(); }
    void init()
    {
        // A fresh backend for each test, torn down in cleanup, so no rows, objects or faults carry
        // over between tests.
        backend = std::make_unique<BackendFixture>();
        QVERIFY(backend->startSessionService());
    }
    void cleanup() { backend.reset(); }

    void pickerLimit_data()
    {
        QTest::addColumn<int>("have");
        QTest::addColumn<int>("picked");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("limit");
        // The list holds at most seven. Trimming a pick to fit does not set the flag; per these
        // rows it is set only when the list is already full and something was picked.
        QTest::newRow("6 + 3: the first one") << 6 << 3 << 7 << false;
        QTest::newRow("0 + 9: the first seven") << 0 << 9 << 7 << false;
        QTest::newRow("at 7") << 7 << 1 << 7 << true;
        QTest::newRow("nothing picked at 7") << 7 << 0 << 7 << false;
        QTest::newRow("2 + 2") << 2 << 2 << 4 << false;
    }
    void pickerLimit()
    {
        QFETCH(int, have);
        QFETCH(int, picked);
        QFETCH(int, after);
        QFETCH(bool, limit);
        bool limitReached = false;
        const QStringList current = names(have, "/a/");
        const QStringList next = BugReportState::withPicked(current, names(picked, "/b/"), &limitReached);
        QCOMPARE(next.size(), after);
        QCOMPARE(limitReached, limit);
        // Existing entries stay in front and picked ones are added after them in order.
        QCOMPARE(next.mid(0, have), current);
        if (after > have)
            QCOMPARE(next.at(have), QStringLiteral("/b/0"));
    }

    void removingOneBringsBackTheAddTile()
    {
        BugReportState report;
        QList<QUrl> urls;
        for (int i = 0; i < 9; ++i)
            urls << QUrl::fromLocalFile(QStringLiteral("/shots/%1.png").arg(i));
        // Nine URLs are given, and only the first seven are kept.
        report.addImages(urls);
        QCOMPARE(report.images().size(), 7);
        QVERIFY(!report.canAddImages());
        QSignalSpy bars(&DialogHost::instance(), &DialogHost::messageRequested);
        report.addImages({QUrl::fromLocalFile("/shots/x.png")});
        QCOMPARE(bars.size(), 1);
        QCOMPARE(bars.last().at(0).toString(), trKey("bug_report.error_limit"));
        // Removing index 0 frees a slot and shifts the rest, so "/shots/1.png" becomes first.
        report.removeImage(0);
        QVERIFY(report.canAddImages());
        QCOMPARE(report.images().first(), QStringLiteral("/shots/1.png"));
    }

    void screenshotKey_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        // Keys have the form user/time_index, for example "u1/5_2". An extension is added only
        // when the last dot is in the file name itself and is followed by 1 to 10 ASCII letters,
        // lower-cased. Per these rows, a trailing dot, a non-ASCII letter, a '-' or eleven letters
        // all drop the extension.
        QTest::newRow("extension lower-cased") << "/home/u/Shot.PNG" << "u1/5_2.png";
        QTest::newRow("no extension in a dotted folder") << "/home/u/my.shots/screen" << "u1/5_2";
        QTest::newRow("no dot at all") << "/home/u/screen" << "u1/5_2";
        QTest::newRow("last dot of the name") << "/tmp/a.tar.gz" << "u1/5_2.gz";
        QTest::newRow("ten characters") << "/tmp/a.abcdefghij" << "u1/5_2.abcdefghij";
        QTest::newRow("eleven characters") << "/tmp/a.abcdefghijk" << "u1/5_2";
        QTest::newRow("trailing dot") << "/tmp/a." << "u1/5_2";
        QTest::newRow("not ASCII") << QString::fromUtf8("/tmp/a.pñg") << "u1/5_2";
        QTest::newRow("a sign") << "/tmp/a.p-g" << "u1/5_2";
    }
    void screenshotKey()
    {
        QFETCH(QString, path);
        QFETCH(QString, key);
        QCOMPARE(SupabaseService::screenshotKey("u1", 5, 2, path), key);
    }

    void fieldRules_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("titleError");
        QTest::addColumn<QString>("descriptionError");
        QTest::newRow("fine") << "Bell" << "No badge" << "" << "";
        QTest::newRow("blanks only") << "   " << "\n\t" << "bug_report.error_required" << "bug_report.error_required";
        // Lengths are counted after trimming: 100 letters padded with spaces pass, and so do
        // exactly 2000.
        QTest::newRow("100 after trimming") << " " + QString(100, 'a') + " " << QString(2000, 'b') << "" << "";
        QTest::newRow("over the limits") << QString(101, 'a') << QString(2001, 'b') << "bug_report.error_max_100"
                                         << "bug_report.error_max_2000";
    }
    void fieldRules()
    {
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, titleError);
        QFETCH(QString, descriptionError);
        QCOMPARE(BugReportState::titleErrorFor(title), titleError);
        QCOMPARE(BugReportState::descriptionErrorFor(description), descriptionError);
    }

    void threeScreenshotsFiledInOrder()
    {
        const QString uid = backend->seedUser(kEmail);
        QVERIFY(backend->signIn(kEmail));
        // The index in each key is the screenshot's place in the list. "my.shots/screen" has no
        // extension, so its key ends in "_1", and "three.JPG" gives "_2.jpg".
        const QStringList shots{writeFile("one.png"), writeFile("my.shots/screen"), writeFile("three.JPG")};
        auto done = start(SupabaseService::instance().submitBugReport("Bell", "No badge", shots));
        QTRY_VERIFY(done->done);
        QVERIFY2(!done->error, qPrintable(done->error.value_or(QString())));
        const QStringList keys = objectKeys();
        QCOMPARE(keys.size(), 3);
        for (const QString &key : keys)
            QVERIFY2(key.startsWith(uid + "/") && key.count('/') == 1, qPrintable(key));
        const QJsonArray rows = reports(uid);
        QCOMPARE(rows.size(), 1);
        const QJsonArray paths = rows.first().toObject().value("image_paths").toArray();
        QCOMPARE(paths.size(), 3);
        QVERIFY(paths.at(0).toString().endsWith("_0.png"));
        QVERIFY(paths.at(1).toString().endsWith("_1"));
        QVERIFY(paths.at(2).toString().endsWith("_2.jpg"));
        for (const QJsonValue &p : paths)
            QVERIFY(p.toString().contains("/storage/v1/object/public/bug-reports/" + uid + "/"));
        // Streamed uploads with the file's type.
        const QJsonArray uploads = backend->journal("/storage/v1/object/bug-reports/*");
        QCOMPARE(uploads.size(), 3);
        // Only the first upload's content type is checked.
        QCOMPARE(uploads.at(0)["headers"].toObject().value("content-type").toString(), QStringLiteral("image/png"));
    }

    void aRefusedScreenshotFilesNothing()
    {
        const QString uid = backend->seedUser(kEmail);
        QVERIFY(backend->signIn(kEmail));
        // One POST is let through and the next matching POST fails with 500. That fits the message
        // "1 of 3" and the two objects left in the store.
        backend->fault({{"method", "POST"}, {"path", "/storage/v1/object/bug-reports/*"}, {"skip", 1}, {"status", 500},
                        {"body", QJsonObject{{"message", "down"}}}});
        QSignalSpy bars(&DialogHost::instance(), &DialogHost::messageRequested);
        BugReportState report;
        QSignalSpy closed(&report, &BugReportState::closeRequested);
        report.addImages({QUrl::fromLocalFile(writeFile("a.png")), QUrl::fromLocalFile(writeFile("b.png")),
                          QUrl::fromLocalFile(writeFile("c.png"))});
        // The padded title and description are trimmed before the row is written, as the second
        // try shows.
        report.submit("  Bell ", " No badge ");
        QTRY_VERIFY(!bars.isEmpty());
        QTRY_VERIFY(!report.isSubmitting());
        QCOMPARE(bars.last().at(1).value<DialogHost::MessageKind>(), DialogHost::Error);
        QCOMPARE(bars.last().at(0).toString(),
                 trKey("client_custom.bug_report.failed_to_submit", {"Exception: 1 of 3 screenshots could not be uploaded"}));
        // On failure the dialog stays open, its screenshots are kept, and no row is filed.
        QCOMPARE(closed.size(), 0);
        QCOMPARE(report.images().size(), 3);
        QCOMPARE(reports(uid).size(), 0);
        QCOMPARE(objectKeys().size(), 2); // the ones that went stay

        // Another try files it, trimmed.
        bars.clear();
        // The second try is not refused: all three screenshots are uploaded and one row is filed.
        report.submit("  Bell ", " No badge ");
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(bars.last().at(0).toString(), trKey("bug_report.success"));
        const QJsonObject row = reports(uid).first().toObject();
        QCOMPARE(row.value("title").toString(), QStringLiteral("Bell"));
        QCOMPARE(row.value("description").toString(), QStringLiteral("No badge"));
        QCOMPARE(row.value("image_paths").toArray().size(), 3);
    }

    void withoutScreenshotsAndWithoutUser()
    {
        // Before sign-in, filing is refused with a message. After sign-in, a report without
        // screenshots is filed with an empty image_paths array.
        auto anonymous = start(SupabaseService::instance().submitBugReport("Bell", "No badge", {}));
        QTRY_VERIFY(anonymous->done);
        QCOMPARE(anonymous->error.value_or(QString()), QStringLiteral("You must be logged in to submit a bug report."));
        const QString uid = backend->seedUser(kEmail);
        QVERIFY(backend->signIn(kEmail));
        auto done = start(SupabaseService::instance().submitBugReport("Bell", "No badge", {}));
        QTRY_VERIFY(done->done);
        QVERIFY(!done->error);
        QCOMPARE(reports(uid).first().toObject().value("image_paths").toArray(), QJsonArray());
    }

    void closedWhileFilingTouchesNothing()
    {
        backend->seedUser(kEmail);
        QVERIFY(backend->signIn(kEmail));
        // The row insert is delayed 300 ms, so the state object is deleted while the insert is
        // still pending.
        backend->fault({{"path", "/rest/v1/bug_reports"}, {"delay_ms", 300}});
        QSignalSpy bars(&DialogHost::instance(), &DialogHost::messageRequested);
        auto *report = new BugReportState;
        report->submit("Bell", "No badge");
        delete report;
        // The insert still reaches the backend, yet half a second later no message has been shown.
        QTRY_COMPARE(backend->calls("/rest/v1/bug_reports"), 1);
        QTest::qWait(500);
        QCOMPARE(bars.size(), 0);
    }
};

QTEST_MAIN(BugReportTest)
#include "bug_report_test.moc"
