// One send from confirmation to the end, against the stand-in: uploads in
// turn, one transfer for all files and the message, the dialog's state and
// its closing, and what a failure leaves.
#include "sending_fixture.h"

#include "services/send_job.h"
#include "services/transfer_names.h"
#include "ui/account_support.h"

#include <QFile>
#include <QSignalSpy>

#include <QCoro/QCoroSignal>

using namespace quorvel;
using namespace sendingtest;

namespace {

// Writes the optional bytes, then resizes the file to the given size, padding or cutting it;
// qFatal stops the run on any failure. The returned PickedFile uses the cleaned base name and the
// given size.
PickedFile fileOf(const QString &path, qint64 size, const QByteArray &bytes = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || (!bytes.isEmpty() && file.write(bytes) != bytes.size()) || !file.resize(size))
        qFatal("cannot make %s", qPrintable(path));
    return PickedFile{path, TransferNames::cleanedBaseName(path), size};
}

// Records the outcome of finished, so the test can read it even after the job is gone.
struct Ended {
    bool done = false;
    bool success = false;
    QString failure;
};

std::shared_ptr<Ended> watch(SendJob *job)
{
    // Shared ownership lets the connected lambda keep the record alive after the job has deleted
    // itself and the connection has gone with it.
    auto ended = std::make_shared<Ended>();
    QObject::connect(job, &SendJob::finished, [ended](bool success, const QString &failure) {
        ended->done = true;
        ended->success = success;
        ended->failure = failure;
    });
    return ended;
}

} // namespace

class SendJobTest : public QObject {
    Q_OBJECT
private slots:
    void filesAndAMessageMakeOneTransfer()
    {
        SendingFixture s;
        ManualScreenTimers timers;
        const PickedFile a = fileOf(s.dir.filePath("a.txt"), 5, "hello");
        const PickedFile b = fileOf(s.dir.filePath("b.bin"), 3000);
        // The same file chosen twice travels under two names.
        QPointer<SendJob> job = SendJob::start({{a, b, a}, {s.desk, s.phone}, "hi"});
        QVERIFY(job->isSending());
        QCOMPARE(job->deviceCount(), 2);
        auto ended = watch(job);
        QList<int> fileIndexes;
        // Records each new file index above zero as the state changes; expecting 1, 2, 3 shows the
        // three files go up one at a time, in order.
        connect(job, &SendJob::stateChanged, this, [&] {
            if (job && job->currentFileIndex() > 0 && (fileIndexes.isEmpty() || fileIndexes.last() != job->currentFileIndex()))
                fileIndexes << job->currentFileIndex();
        });
        QTRY_VERIFY_WITH_TIMEOUT(ended->done, 15000);
        QVERIFY2(ended->success, qPrintable(ended->failure));
        QCOMPARE(fileIndexes, QList<int>({1, 2, 3}));

        const QJsonObject create = s.journalSince("/functions/v1/create-transfer").at(0)["json"].toObject();
        QCOMPARE(create["kind"].toString(), QStringLiteral("file"));
        // The second copy of a is listed as "a (2).txt", and its key ends in "/a_2.txt".
        QCOMPARE(create["file_name"].toString(), QStringLiteral("a.txt | b.bin | a (2).txt"));
        // Sizes add up to 5 + 3000 + 5 = 3010.
        QCOMPARE(create["file_size"].toInteger(), 5 + 3000 + 5);
        QCOMPARE(create["mime_type"].toString(), QStringLiteral("text/plain"));
        QCOMPARE(create["text_payload"].toString(), QStringLiteral("hi"));
        // Keys are comma-separated, one per file, in the order the files were given.
        const QStringList keys = create["r2_key"].toString().split(',');
        QCOMPARE(keys.size(), 3);
        QVERIFY(keys.at(2).endsWith("/a_2.txt"));
        QCOMPARE(s.functionCalls().count("PUT"), 3);

        // The dialog keeps the success until it closes, 2 s and a frame later.
        QVERIFY(job);
        QVERIFY(job->isDialogOpen() && job->hasSucceeded());
        QCOMPARE(job->progress(), 1.0);
        QCOMPARE(job->deviceCount(), 2);
        QCOMPARE(job->files().size(), 3);
        // Exactly the close delay leaves the dialog open; one more close step is what closes it.
        timers.advance(SendJob::kCloseAfterSuccessMs);
        QVERIFY(job && job->isDialogOpen());
        timers.advance(SendJob::kCloseStepMs);
        QVERIFY(!job || !job->isDialogOpen());
        // After closing, the job deletes itself, which nulls the QPointer.
        QTRY_VERIFY(!job);
    }

    void aMessageAloneIsSentWithoutDialog()
    {
        SendingFixture s;
        QPointer<SendJob> job = SendJob::start({{}, {s.desk}, "just text"});
        auto ended = watch(job);
        bool dialogShown = false;
        // Latches to true if any state change ever saw the dialog open.
        connect(job, &SendJob::stateChanged, this, [&] { dialogShown = dialogShown || (job && job->isDialogOpen()); });
        // A caller may await the end as well as connect to it; the job goes
        // away right after, and the waiter must still resume.
        bool awaitedEnd = false;
        // The coroutine starts at once and suspends on finished; awaitedEnd turning true shows it
        // resumes even though the job is destroyed right after emitting.
        auto awaiting = [](SendJob *sending, bool *resumed) -> QCoro::Task<> {
            co_await qCoro(sending, &SendJob::finished);
            *resumed = true;
        }(job, &awaitedEnd);
        QTRY_VERIFY(ended->done);
        QTRY_VERIFY(awaitedEnd);
        QVERIFY2(ended->success, qPrintable(ended->failure));
        QVERIFY(!dialogShown);
        QTRY_VERIFY(!job);
        const QJsonObject create = s.journalSince("/functions/v1/create-transfer").at(0)["json"].toObject();
        QCOMPARE(create["kind"].toString(), QStringLiteral("text"));
        // A text alone through the job reports size 0 and text/plain, with no name and no key.
        QCOMPARE(create["file_size"].toInteger(), 0);
        QCOMPARE(create["mime_type"].toString(), QStringLiteral("text/plain"));
        QVERIFY(create["file_name"].isNull() && create["r2_key"].isNull());
        // Exactly these three calls, in this order, with no upload.
        QCOMPARE(s.functionCalls(), QStringList({"create-transfer", "notifications", "update-status"}));
    }

    // Nothing half-sent is reported as sent, and the dialog closes at once.
    void failuresEndTheSend_data()
    {
        QTest::addColumn<bool>("withFiles");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("failure");
        const QJsonObject refused{{"path", "/functions/v1/create-transfer"}, {"status", 500}, {"body", QJsonObject{{"error", "Quota"}}}};
        // A 200 answer whose body lacks a transfer id.
        const QJsonObject noId{{"path", "/functions/v1/create-transfer"}, {"status", 200}, {"body", QJsonObject{}}};
        QTest::newRow("files, refused") << true << refused << "Exception: Quota";
        QTest::newRow("files, no transfer id") << true << noId << "Exception: Upload failed";
        // The same missing id gives a different message for a text-only send than for files.
        QTest::newRow("text, no transfer id") << false << noId << "Exception: Failed to create text transfer";
        // A 403 on any object upload with an XML error body is reported as access denied.
        QTest::newRow("a refused upload")
            << true << QJsonObject{{"method", "PUT"}, {"path", "/objects/*"}, {"status", 403}, {"body", "<Error/>"}}
            << "Exception: Upload failed: Access denied";
    }
    void failuresEndTheSend()
    {
        QFETCH(bool, withFiles);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, failure);
        SendingFixture s;
        s.backend.fault(fault);
        QList<PickedFile> files;
        if (withFiles)
            files = {fileOf(s.dir.filePath("a.txt"), 5, "hello"), fileOf(s.dir.filePath("b.txt"), 4, "byte")};
        QPointer<SendJob> job = SendJob::start({files, {s.desk}, "m"});
        auto ended = watch(job);
        bool openAtTheEnd = true;
        // Captures the dialog state at the moment finished is emitted, which must already be
        // closed.
        connect(job, &SendJob::finished, this, [&] { openAtTheEnd = job->isDialogOpen(); });
        QTRY_VERIFY(ended->done);
        QVERIFY(!ended->success);
        QCOMPARE(ended->failure, failure);
        QVERIFY(!openAtTheEnd);
        QTRY_VERIFY(!job);
        // An answer without a transfer id has still been followed by the
        // service's push and statuses; a refusal by nothing.
        if (fault["status"].toInt() != 200) {
            QCOMPARE(s.functionCalls().count("notifications"), 0);
            QCOMPARE(s.functionCalls().count("update-status"), 0);
        }
        // In every row, no notification row is stored.
        QCOMPARE(s.table("realtime_notifications").size(), 0);
    }

    // Below 100 MiB one PUT, from there on parts, whoever chose the file.
    void theThreshold_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("road");
        // 104,857,600 bytes is 100 MiB: one byte below goes through a single signed URL, exactly
        // at it through a multipart start.
        QTest::newRow("one byte below") << qint64(104'857'599) << "signed-url";
        QTest::newRow("at the threshold") << qint64(104'857'600) << "multipart-init";
    }
    void theThreshold()
    {
        QFETCH(qint64, size);
        QFETCH(QString, road);
        SendingFixture s;
        // 64 MiB parts split a 100 MiB file into two parts.
        s.backend.control("POST", "/__test/transfer-settings", QJsonObject{{"part_size", 64 * 1024 * 1024}});
        const PickedFile big = fileOf(s.dir.filePath("big.bin"), size);
        QPointer<SendJob> job = SendJob::start({{big}, {s.desk}, ""});
        auto ended = watch(job);
        QTRY_VERIFY_WITH_TIMEOUT(ended->done, 60000);
        QVERIFY2(ended->success, qPrintable(ended->failure));
        // The first function called shows which road the upload took.
        QCOMPARE(s.functionCalls().first(), road);
        const QJsonObject create = s.journalSince("/functions/v1/create-transfer").at(0)["json"].toObject();
        QCOMPARE(create["file_size"].toInteger(), size);
        QVERIFY(create["r2_key"].toString().startsWith("quorvel/uploads/" + s.userId + "/"));
        // An empty message is sent as a null text payload.
        QVERIFY(create["text_payload"].isNull());
        QCOMPARE(s.table("transfers").size(), 1);
    }

    // A file changed between choosing it and sending: the size announced and
    // the road it takes are those of the bytes that go up.
    void theSizeIsTheOneOnDiskAtSending_data()
    {
        QTest::addColumn<qint64>("picked");
        QTest::addColumn<qint64>("onDisk");
        QTest::addColumn<QString>("road");
        QTest::newRow("grew") << qint64(5) << qint64(3000) << "signed-url";
        QTest::newRow("grew past the threshold") << qint64(5) << qint64(104'857'600) << "multipart-init";
        // Picked at the threshold but 7 bytes on disk, so it takes the single-URL road.
        QTest::newRow("shrank below the threshold") << qint64(104'857'600) << qint64(7) << "signed-url";
    }
    void theSizeIsTheOneOnDiskAtSending()
    {
        QFETCH(qint64, picked);
        QFETCH(qint64, onDisk);
        QFETCH(QString, road);
        SendingFixture s;
        s.backend.control("POST", "/__test/transfer-settings", QJsonObject{{"part_size", 64 * 1024 * 1024}});
        PickedFile file = fileOf(s.dir.filePath("log.bin"), onDisk);
        // The file is written at the onDisk size while the picked size is replaced, as though the
        // file changed after being chosen.
        file.size = picked;
        QPointer<SendJob> job = SendJob::start({{file}, {s.desk}, ""});
        auto ended = watch(job);
        QTRY_VERIFY_WITH_TIMEOUT(ended->done, 60000);
        QVERIFY2(ended->success, qPrintable(ended->failure));
        QCOMPARE(s.functionCalls().first(), road);
        const QJsonObject create = s.journalSince("/functions/v1/create-transfer").at(0)["json"].toObject();
        QCOMPARE(create["file_size"].toInteger(), onDisk);
    }
};

QTEST_GUILESS_MAIN(SendJobTest)
#include "send_job_test.moc"
