// Single and multipart uploads against the stand-in's object store: what
// is stored, the requests' order and headers, the init-answer checks, the
// refusal texts, and hostile file names taken through a whole send.
#include "sending_fixture.h"

#include "services/multipart_upload_service.h"
#include "services/sending_functions.h"
#include "services/transfer_names.h"
#include "services/transfer_service.h"
#include "services/upload_service.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace quorvel;
using namespace sendingtest;

namespace {

// Counts object-store PUTs in flight on the client's side.
class CountingNetwork : public QNetworkAccessManager {
public:
    // Number of object-store requests created through this manager whose finished signal has not
    // fired yet. Each finished reply lowers it, so it is 0 once every counted reply has ended,
    // whether it succeeded or failed.
    int active = 0;
    // Highest value active has reached. neverMorePartsInFlightThanAllowed requires it to lie
    // between 1 and the concurrency it set.
    int peak = 0;

protected:
    // Every request the client sends through this manager passes here. Only requests that are
    // neither GET nor POST and whose path starts with "/objects/" are counted. Function calls are
    // POSTs and are never counted.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *body) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, body);
        if (op != GetOperation && op != PostOperation && request.url().path().startsWith("/objects/")) {
            // Incrementing before the max makes peak include this request. For example, with two
            // in flight a third one makes active 3, and peak becomes max(2, 3) = 3.
            peak = std::max(peak, ++active);
            connect(reply, &QNetworkReply::finished, this, [this] { --active; });
        }
        return reply;
    }
};

// Stops the whole test run with qFatal if the file cannot be opened or is written short. It
// returns the path so the call can feed straight into picked() or a PickedFile.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Fills the buffer with lowercase letters in a fixed order, so stored bytes can be compared
// exactly. Since 7·26 ≡ 0 (mod 26), the i/26 term shifts each 26-byte run by one letter, so the
// sequence does not repeat every 26 bytes. For example, i=0 gives 'a', i=1 gives 'h' and i=26
// gives (182+1)%26 = 1, which is 'b'.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

// Builds a PickedFile as the sending code expects one: the path, the base name cleaned by
// TransferNames, and the size on disk at the moment of the call.
PickedFile picked(const QString &path)
{
    const QFileInfo info(path);
    return PickedFile{path, TransferNames::cleanedBaseName(path), info.size()};
}

// The stored bytes of an object key (without "quorvel/").
QByteArray storedBytes(SendingFixture &s, const QString &key)
{
    // The test backend's object listing gives each stored object's key and the local path of its
    // blob. The text results "<unreadable>" and "<missing>" make a failing QCOMPARE show which
    // case happened.
    for (const QJsonValue &object : s.backend.control("GET", "/__test/objects").json.toArray()) {
        if (object["key"].toString() == key) {
            QFile blob(object["path"].toString());
            return blob.open(QIODevice::ReadOnly) ? blob.readAll() : QByteArray("<unreadable>");
        }
    }
    return "<missing>";
}

// Sets the part size and concurrency the backend will use for later multipart uploads. With the
// default of 7 bytes, a 70-byte file splits into 10 parts and a 20-byte file into 3 (7, 7, 6).
void smallParts(SendingFixture &s, int concurrency, qint64 partSize = 7)
{
    s.backend.control("POST", "/__test/transfer-settings", QJsonObject{{"part_size", partSize}, {"max_concurrency", concurrency}});
}

// Records every progress and speed pair the upload reports, in the order they arrive.
struct Reports {
    QList<double> progress;
    QList<double> speed;
    // The lambda captures this, so the Reports object must outlive every call of the callback it
    // returns.
    UploadProgressCallback callback()
    {
        return [this](double p, double s) {
            progress << p;
            speed << s;
        };
    }
    // std::is_sorted allows equal neighbours, so this accepts progress that never decreases,
    // including repeated values.
    bool growing() const { return std::is_sorted(progress.begin(), progress.end()); }
};

} // namespace

class UploadTest : public QObject {
    Q_OBJECT
private slots:
    // ---- one PUT ----

    void aFileIsStoredWithItsSignedContentType()
    {
        SendingFixture s;
        const QByteArray bytes = pattern(300 * 1024);
        // The name holds non-ASCII letters, a space and an upper-case extension. The key check
        // below expects each of the first two replaced by '_' and the extension's case kept, so
        // "Résumé final.PDF" becomes "R_sum_final.PDF".
        const QString path = writeFile(s.dir.filePath(QString::fromUtf8("Résumé final.PDF")), bytes);
        Reports reports;
        auto uploaded = finish(UploadService::instance().uploadFile(picked(path), reports.callback()));
        QVERIFY2(!uploaded->error, qPrintable(uploaded->error.value_or("")));
        const UploadedFileInfo info = *uploaded->value;
        // The MIME type is read from the upper-case "PDF" extension, while the short type comes
        // back lower-case.
        QCOMPARE(info.mimeType, QStringLiteral("application/pdf"));
        QCOMPARE(info.type, QStringLiteral("pdf"));
        QCOMPARE(info.size, qint64(bytes.size()));
        QVERIFY2(QRegularExpression("^quorvel/uploads/" + s.userId + "/\\d+/R_sum_final\\.PDF$").match(info.key).hasMatch(),
                 qPrintable(info.key));
        // The returned address is the plain object address under the uploads folder, with no query
        // string.
        QVERIFY2(!info.url.contains('?') && info.url.startsWith("http://127.0.0.1/objects/quorvel/uploads/"), qPrintable(info.url));
        // The key carries the 8-character "quorvel/" prefix, and storedBytes expects the key
        // without it.
        QCOMPARE(storedBytes(s, info.key.mid(8)), bytes);

        // The first two reports are 0.1 and 0.3, and the last is 1.0.
        QCOMPARE(reports.progress.mid(0, 2), QList<double>({0.1, 0.3}));
        QCOMPARE(reports.progress.last(), 1.0);
        QVERIFY(reports.growing());
        QVERIFY(reports.speed.last() > 0);

        // The content type sent when asking for the signed address must reach the single PUT
        // unchanged. That PUT carries no authorization header.
        const QString signedType = s.journalSince("/functions/v1/signed-url").at(0)["json"]["contentType"].toString();
        const QJsonArray puts = s.journalSince("/objects/");
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.at(0)["headers"]["content-type"].toString(), signedType);
        QVERIFY(!puts.at(0)["headers"].toObject().contains("authorization"));
    }

    void refusedPutsSayWhy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Rows 403 and 404 have texts of their own, while 500 and 400 share "Server error".
        QTest::newRow("403") << 403 << "Upload failed: Access denied";
        QTest::newRow("404") << 404 << "Upload failed: Upload endpoint not found";
        QTest::newRow("500") << 500 << "Upload failed: Server error";
        QTest::newRow("400") << 400 << "Upload failed: Server error";
    }
    void refusedPutsSayWhy()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        SendingFixture s;
        // Every PUT under /objects/ is answered with the row's status and an XML body.
        s.backend.fault({{"method", "PUT"}, {"path", "/objects/*"}, {"status", status}, {"body", "<Error/>"}});
        Reports reports;
        auto uploaded = finish(UploadService::instance().uploadFile(picked(writeFile(s.dir.filePath("a.txt"), "abc")), reports.callback()));
        QCOMPARE(uploaded->error.value_or(""), message);
        // A refused PUT never reports completion.
        QVERIFY(!reports.progress.contains(1.0));
    }

    // Nothing that is not a regular file is ever opened for its body.
    void whatIsNotAFileFailsBeforeAnyPut_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("vanished") << "vanished";
        QTest::newRow("folder") << "folder";
        QTest::newRow("fifo") << "fifo";
    }
    // Three paths that are not regular files: one that was never created, a directory and a FIFO.
    // Opening a FIFO for reading waits for a writer, so a FIFO must be refused before it is
    // opened.
    void whatIsNotAFileFailsBeforeAnyPut()
    {
        QFETCH(QString, kind);
        SendingFixture s;
        const QString path = s.dir.filePath("thing.bin");
        if (kind == "folder")
            QVERIFY(QDir(s.dir.path()).mkdir("thing.bin"));
        if (kind == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // The picked size of 10 is made up. The refusal has to come from checking the disk, not
        // from the size the caller passed.
        auto single = finish(UploadService::instance().uploadFile(PickedFile{path, "thing.bin", 10}, {}));
        QCOMPARE(single->error.value_or(""), "File not found: " + path);
        auto parts = finish(MultipartUploadService::instance().uploadLargeFile(PickedFile{path, "thing.bin", 10}, "x/y", {}));
        QCOMPARE(parts->error.value_or(""), "File not found: " + path);
        // The single upload asks for its address first, as specified; neither sends a body.
        QCOMPARE(s.functionCalls(), QStringList({"signed-url"}));
    }

    void theStoredKey()
    {
        SendingFixture s;
        struct Case {
            QJsonObject answer;
            QString key; // "" : the proposed key with the prefix
            QString error;
        };
        const QList<Case> cases = {
            {QJsonObject{{"signed_url", "http://x.test/u"}}, "", ""},
            {QJsonObject{{"signed_url", "http://x.test/u"}, {"upload", QJsonObject{{"key", 7}}}}, "", ""},
            {QJsonObject{{"signed_url", "http://x.test/u"}, {"upload", QJsonObject{{"key", "quorvel/own/k"}}}}, "quorvel/own/k", ""},
            {QJsonObject{{"signed_url", "http://x.test/u"}, {"upload", QJsonObject{{"key", "own/\u0001k"}}}}, "quorvel/own/k", ""},
            {QJsonObject{{"upload", QJsonObject{{"key", "k"}}}}, "", "Failed to get signed URL: Invalid response format"},
        };
        for (const Case &c : cases) {
            // Each round replaces the signed-url answer with status 200 and this case's body
            // before the next call.
            s.backend.fault({{"path", "/functions/v1/signed-url"}, {"status", 200}, {"body", c.answer}});
            auto signedUpload = finish(UploadService::instance().getSignedUploadUrl("n.txt", "text/plain"));
            QCOMPARE(signedUpload->error.value_or(""), c.error);
            if (!c.error.isEmpty())
                continue;
            // The proposed key is what the client itself sent in the request body, read back from
            // the backend's journal.
            const QString proposed = s.journalSince("/functions/v1/signed-url").last()["json"]["key"].toString();
            QVERIFY(proposed.startsWith("uploads/" + s.userId + "/"));
            QCOMPARE(signedUpload->value->key, c.key.isEmpty() ? "quorvel/" + proposed : c.key);
        }
        // An empty file name is refused with its own text.
        QCOMPARE(finish(UploadService::instance().getSignedUploadUrl("", "text/plain"))->error.value_or(""),
                 QStringLiteral("File name cannot be empty"));
    }

    // A string "error" field in a refusal body is shown as it is. Otherwise the text depends on
    // the function and, for signed-url, on the status and body: 401 and 403 have their own
    // wording, 404 and 500 say "Server error", and a body with only "message" gives the bare
    // prefix. The multipart steps use one fixed text per step, whatever the status.
    void refusalTexts()
    {
        SendingFixture s;
        // One part at a time, 7 bytes each, so the 20-byte file goes through init, sign-part, PUT
        // and complete in three parts.
        smallParts(s, 1);
        const QString path = writeFile(s.dir.filePath("f.bin"), pattern(20));
        struct Case {
            const char *function;
            int status;
            QJsonValue body;
            QString message;
        };
        const QList<Case> cases = {
            {"signed-url", 401, "x", "Failed to get signed URL: Authentication failed"},
            {"signed-url", 403, "x", "Failed to get signed URL: Access denied"},
            {"signed-url", 404, "x", "Failed to get signed URL: Server error"},
            {"signed-url", 500, QJsonObject{{"error", 1}}, "Failed to get signed URL: Server error"},
            {"signed-url", 500, QJsonObject{{"message", "m"}}, "Failed to get signed URL"},
            {"signed-url", 403, QJsonObject{{"error", "Keys must lie under your folder"}}, "Keys must lie under your folder"},
            {"multipart-init", 500, "x", "Failed to initialize multipart upload"},
            {"multipart-init", 401, QJsonObject{}, "Failed to initialize multipart upload"},
            {"multipart-init", 400, QJsonObject{{"error", "Too big"}}, "Too big"},
            {"multipart-sign-part", 500, "x", "Failed to sign upload part"},
            {"multipart-sign-part", 403, QJsonObject{{"error", "No"}}, "No"},
            {"multipart-complete", 500, "x", "Failed to complete multipart upload"},
            {"multipart-complete", 409, QJsonObject{{"error", "Upload already completed"}}, "Upload already completed"},
        };
        for (const Case &c : cases) {
            s.backend.fault({{"path", QString("/functions/v1/") + c.function}, {"status", c.status}, {"body", c.body}});
            // Rows for signed-url go through the single upload, and all other rows go through the
            // multipart one.
            const bool single = QString(c.function) == "signed-url";
            const std::optional<QString> error =
                single ? finish(UploadService::instance().uploadFile(picked(path), {}))->error
                       : finish(MultipartUploadService::instance().uploadLargeFile(picked(path), "application/octet-stream", {}))->error;
            QVERIFY2(error == c.message, qPrintable(QString("%1 %2: %3").arg(c.function).arg(c.status).arg(error.value_or("none"))));
        }
    }

    // ---- parts ----

    void partsAreStoredByteForByte_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("parts");
        // With part size 7: 21 bytes are exactly 3 parts, 23 bytes are 3 full parts plus a 2-byte
        // fourth, and 5 bytes are a single part shorter than the part size.
        QTest::newRow("exact multiple") << qint64(21) << 3;
        QTest::newRow("remainder") << qint64(23) << 4;
        QTest::newRow("one short part") << qint64(5) << 1;
    }
    void partsAreStoredByteForByte()
    {
        QFETCH(qint64, size);
        QFETCH(int, parts);
        SendingFixture s;
        smallParts(s, 2);
        const QByteArray bytes = pattern(size);
        const QString path = writeFile(s.dir.filePath("big file.bin"), bytes);
        Reports reports;
        auto upload = finish(MultipartUploadService::instance().uploadLargeFile(picked(path), "application/x-thing", reports.callback()));
        QVERIFY2(!upload->error, qPrintable(upload->error.value_or("")));
        // Parts are listed in order with PartNumber running from 1 to n.
        QCOMPARE(upload->value->parts.size(), parts);
        for (int i = 0; i < parts; ++i)
            QCOMPARE(upload->value->parts.at(i)["PartNumber"].toInt(), i + 1);
        QVERIFY(upload->value->objectKey.startsWith("uploads/" + s.userId + "/"));
        // The space in "big file.bin" becomes '_' in the key.
        QVERIFY(upload->value->objectKey.endsWith("/big_file.bin"));
        QCOMPARE(storedBytes(s, upload->value->objectKey), bytes);
        // There is one progress report per finished part and none before the first, so the count
        // equals the number of parts.
        QCOMPARE(reports.progress.size(), parts);
        QCOMPARE(reports.progress.last(), 1.0);
        QVERIFY(reports.growing());
        const QJsonObject init = s.journalSince("/functions/v1/multipart-init").at(0)["json"].toObject();
        // The init request carries the file's size, the MIME type given by the caller, and the
        // kind "file".
        QCOMPARE(init["size_bytes"].toInteger(), size);
        QCOMPARE(init["mime_type"].toString(), QStringLiteral("application/x-thing"));
        QCOMPARE(init["kind"].toString(), QStringLiteral("file"));
        const QString complete = s.journalSince("/functions/v1/multipart-complete").at(0)["body"].toString();
        // This checks the raw text of the complete request. PartNumber 1 comes first, followed by
        // an ETag whose JSON string begins with an escaped quote, so the ETag keeps its
        // surrounding quotes.
        QVERIFY2(complete.contains("{\"PartNumber\":1,\"ETag\":\"\\\""), qPrintable(complete));
        for (const QJsonValue &put : s.journalSince("/objects/"))
            QCOMPARE(put["headers"]["content-type"].toString(), QStringLiteral("application/x-thing"));
    }

    void oneAtATimeIsStrictlyInOrder()
    {
        SendingFixture s;
        // 30 bytes at 7 per part makes 5 parts (7, 7, 7, 7, 2). With one worker, each part is
        // signed and then sent before the next part is signed.
        smallParts(s, 1);
        auto upload = finish(MultipartUploadService::instance().uploadLargeFile(
            picked(writeFile(s.dir.filePath("f.bin"), pattern(30))), "application/octet-stream", {}));
        QVERIFY(!upload->error);
        QStringList expected{"multipart-init"};
        for (int i = 0; i < 5; ++i)
            expected << "multipart-sign-part" << "PUT";
        expected << "multipart-complete";
        QCOMPARE(s.functionCalls(), expected);
        int part = 0;
        // Part numbers appear in the PUT queries as 1 to 5, in the order the journal recorded
        // them.
        for (const QJsonValue &put : s.journalSince("/objects/"))
            QVERIFY(put["query"].toString().contains(QString("partNumber=%1").arg(++part)));
    }

    void neverMorePartsInFlightThanAllowed()
    {
        SendingFixture s;
        CountingNetwork network;
        // All client requests now go through the counting manager. 70 bytes make 10 parts, with at
        // most 3 allowed at once.
        SendingFunctions::setNetworkForTest(&network);
        smallParts(s, 3);
        auto upload = finish(MultipartUploadService::instance().uploadLargeFile(
            picked(writeFile(s.dir.filePath("f.bin"), pattern(70))), "application/octet-stream", {}));
        QVERIFY(!upload->error);
        QCOMPARE(s.journalSince("/objects/").size(), 10);
        qInfo("at most %d part PUTs were in flight", network.peak);
        // A peak of at least 1 shows the PUTs really were counted, so an upper bound of 3 is not
        // passed merely because nothing was seen.
        QVERIFY2(network.peak >= 1 && network.peak <= 3, qPrintable(QString::number(network.peak)));
        // No PUT reply is left unfinished after the upload returns.
        QCOMPARE(network.active, 0);
    }

    // More parts in flight than the client opens connections to one host
    // (six): the parts beyond six wait for a connection with not a byte sent.
    // Each part here is answered in under a second (its body read slowly by
    // the store), well within the limit of two, but the fifth round of parts
    // waits four rounds, twice the limit, for its connections. None of them
    // times out: waiting for a connection is not a stalled request.
    void partsWaitingForAConnectionDoNotTimeOut()
    {
        SendingFixture s;
        // 192 KiB parts read at 256 KiB per second take about 0.75 s each, under the 2 s limit.
        // Thirty parts allowed at once over six connections run in five rounds.
        const qint64 partSize = 192 * 1024;
        const int parts = 30;
        smallParts(s, parts, partSize);
        // The store reads the body of each matching PUT at 256 KiB per second.
        s.backend.fault({{"method", "PUT"}, {"path", "/objects/quorvel/*"}, {"body_bytes_per_second", 256 * 1024}, {"times", -1}});
        // The 2-second value is the limit the comment above refers to.
        SendingFunctions::setInactivityForTest(std::chrono::seconds(30), std::chrono::seconds(2));
        QElapsedTimer clock;
        clock.start();
        const QByteArray bytes = pattern(parts * partSize);
        auto upload = finish(MultipartUploadService::instance().uploadLargeFile(
                                 picked(writeFile(s.dir.filePath("slow.bin"), bytes)), "application/octet-stream", {}),
                             120000);
        qInfo("%d slow parts side by side over six connections in %lld ms", parts, clock.elapsed());
        QVERIFY2(!upload->error, qPrintable(upload->error.value_or("")));
        // The last round did wait for longer than the limit.
        QVERIFY2(clock.elapsed() > 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(s.journalSince("/objects/").size(), parts);
        QCOMPARE(storedBytes(s, upload->value->objectKey), bytes);
    }

    // The failure comes only after the other workers have sent every other
    // part, and the upload is never completed.
    void aFailedPartFailsTheUploadAfterTheOthersEnd()
    {
        SendingFixture s;
        smallParts(s, 2);
        // With 10 parts and two workers, parts 1 and 2 are the first in flight, which is why the
        // error may name either one.
        s.backend.fault({{"method", "PUT"}, {"path", "/objects/*"}, {"status", 500}, {"body", "<Error/>"}});
        auto upload = finish(MultipartUploadService::instance().uploadLargeFile(
            picked(writeFile(s.dir.filePath("f.bin"), pattern(70))), "application/octet-stream", {}));
        QVERIFY2(QRegularExpression("^Upload part [12] failed with status 500$").match(upload->error.value_or("")).hasMatch(),
                 qPrintable(upload->error.value_or("none")));
        QCOMPARE(s.journalSince("/objects/").size(), 10);
        // All ten parts are still signed and sent before the error is returned.
        QCOMPARE(s.functionCalls().count("multipart-sign-part"), 10);
        QVERIFY(!s.functionCalls().contains("multipart-complete"));
    }

    void partThreeOfTenFailsAfterTheOtherNineAreSent()
    {
        SendingFixture s;
        smallParts(s, 3);
        // The trailing '&' limits the match to part 3 exactly, so a query with a longer number
        // starting with 3 does not match.
        s.backend.fault({{"method", "PUT"}, {"path", "/objects/quorvel/*"}, {"query_contains", "partNumber=3&"}, {"status", 500},
                         {"body", "<Error/>"}});
        Reports reports;
        int reportsWhenEnded = -1;
        // Named, so its captures outlive the coroutine.
        const auto send = [&]() -> QCoro::Task<MultipartUpload> {
            const PickedFile file = picked(writeFile(s.dir.filePath("f.bin"), pattern(70)));
            try {
                auto result = co_await MultipartUploadService::instance().uploadLargeFile(file, "application/octet-stream",
                                                                                          reports.callback());
                // The count is recorded whether the await returns or throws, so the check below
                // sees how many parts had reported when the upload ended.
                reportsWhenEnded = int(reports.progress.size());
                co_return result;
            } catch (...) {
                reportsWhenEnded = int(reports.progress.size());
                throw;
            }
        };
        auto upload = coretest::start(send());
        // The task is polled for up to 15 seconds until it finishes.
        QTRY_VERIFY_WITH_TIMEOUT(upload->done, 15000);
        QCOMPARE(upload->error.value_or(""), QStringLiteral("Upload part 3 failed with status 500"));
        // Every other part had been sent and reported before the failure came.
        QCOMPARE(reportsWhenEnded, 9);
        QCOMPARE(s.journalSince("/objects/").size(), 10);
        QVERIFY(!s.functionCalls().contains("multipart-complete"));
    }

    void aPartAnsweredWithoutETagIsListedWithEmptyQuotes()
    {
        SendingFixture s;
        smallParts(s, 1);
        // A 200 answer with no body and no ETag replaces a real part PUT, so the store keeps
        // nothing for that part.
        s.backend.fault({{"method", "PUT"}, {"path", "/objects/*"}, {"status", 200}});
        auto upload = finish(MultipartUploadService::instance().uploadLargeFile(
            picked(writeFile(s.dir.filePath("f.bin"), pattern(14))), "application/octet-stream", {}));
        const QJsonArray parts = s.journalSince("/functions/v1/multipart-complete").at(0)["json"]["parts"].toArray();
        // A missing ETag is listed as a quoted empty string, which is two quote characters, while
        // the stored part's real ETag is longer.
        QCOMPARE(parts.at(0)["ETag"].toString(), QStringLiteral("\"\""));
        QVERIFY(parts.at(1)["ETag"].toString().size() > 2);
        // The store never received part 1, so it refuses to join them.
        QVERIFY2(upload->error.value_or("").startsWith("InvalidPart"), qPrintable(upload->error.value_or("none")));
    }

    // Values the backend chose are checked before anything is sent.
    void unusableInitAnswersSendNoPart_data()
    {
        QTest::addColumn<QJsonValue>("partSize");
        QTest::addColumn<QJsonValue>("concurrency");
        QTest::addColumn<qint64>("fileSize");
        // Rejected init answers: a part size that is not a positive whole JSON number, a
        // concurrency of 0 or none at all, and a plan of 10001 one-byte parts.
        QTest::newRow("part size 0") << QJsonValue(0) << QJsonValue(2) << qint64(20);
        QTest::newRow("part size -1") << QJsonValue(-1) << QJsonValue(2) << qint64(20);
        QTest::newRow("part size as text") << QJsonValue("8") << QJsonValue(2) << qint64(20);
        QTest::newRow("part size 2.5") << QJsonValue(2.5) << QJsonValue(2) << qint64(20);
        QTest::newRow("concurrency 0") << QJsonValue(7) << QJsonValue(0) << qint64(20);
        QTest::newRow("concurrency missing") << QJsonValue(7) << QJsonValue(QJsonValue::Undefined) << qint64(20);
        QTest::newRow("10001 parts") << QJsonValue(1) << QJsonValue(4) << qint64(10001);
    }
    void unusableInitAnswersSendNoPart()
    {
        QFETCH(QJsonValue, partSize);
        QFETCH(QJsonValue, concurrency);
        QFETCH(qint64, fileSize);
        SendingFixture s;
        QJsonObject answer{{"upload_id", "u1"}, {"object_key", "uploads/" + s.userId + "/1/f.bin"}, {"part_size", partSize}};
        // An Undefined value leaves the max_concurrency key out of the answer entirely.
        if (!concurrency.isUndefined())
            answer.insert("max_concurrency", concurrency);
        s.backend.fault({{"path", "/functions/v1/multipart-init"}, {"status", 200}, {"body", answer}});
        auto upload = finish(MultipartUploadService::instance().uploadLargeFile(
            picked(writeFile(s.dir.filePath("f.bin"), pattern(fileSize))), "application/octet-stream", {}));
        QCOMPARE(upload->error.value_or(""), QStringLiteral("Failed to initialize multipart upload"));
        // Only the init call is made, so no part is signed or sent.
        QCOMPARE(s.functionCalls(), QStringList({"multipart-init"}));
    }

    void tenThousandPartsAreAllowed()
    {
        SendingFixture s;
        // A 10000-byte file with 1-byte parts makes exactly 10000 parts.
        const QJsonObject answer{{"upload_id", "u1"}, {"object_key", "k"}, {"part_size", 1}, {"max_concurrency", 1}};
        s.backend.fault({{"path", "/functions/v1/multipart-init"}, {"status", 200}, {"body", answer}});
        // The stand-in does not know this upload: the first part's signing is refused.
        s.backend.fault({{"path", "/functions/v1/multipart-sign-part"}, {"status", 404}, {"body", QJsonObject{{"error", "Upload not found"}}}});
        auto upload = finish(MultipartUploadService::instance().uploadLargeFile(
            picked(writeFile(s.dir.filePath("f.bin"), pattern(10000))), "application/octet-stream", {}));
        // The refusal comes from sign-part, which shows that 10000 parts passed the init checks.
        QCOMPARE(upload->error.value_or(""), QStringLiteral("Upload not found"));
        QCOMPARE(s.functionCalls(), QStringList({"multipart-init", "multipart-sign-part"}));
    }

    // ---- hostile names through whole sends ----

    void hostileNamesPairWithTheirKeys()
    {
        SendingFixture s;
        smallParts(s, 2);
        // The names include separators ('|', '\\', ','), accented letters, a leading dot, a
        // newline, runs of dots and underscores, a trailing space, '#', '%', a name of only
        // blanks, and "a b.txt" next to "a_b.txt".
        const QStringList onDisk = {"report.pdf",  "Invoice, May.pdf", "a|b.txt",   "a\\b.txt",   QString::fromUtf8("Résumé final.PDF"),
                                    "__a__b__.txt", "___.txt",         ".env",      QString::fromUtf8("ééé.txt"), "a\nb.txt",
                                    "Wait...what.mp3", "file..txt",    "x.a,b",     "notes.txt ", "report.c#",
                                    "50%.txt",     "%00.txt",          "   ",       "a b.txt",    "a_b.txt"};
        const QString folder = s.dir.filePath("names");
        QVERIFY(QDir().mkpath(folder));
        QStringList paths;
        // Each file's content is its own name in UTF-8, so the stored bytes show which file landed
        // under which key.
        for (const QString &name : onDisk)
            paths << writeFile(folder + "/" + name, name.toUtf8());
        // The same file dropped twice.
        paths << paths.first();

        // Sends the files, either one PUT each or in parts, and files one transfer from the
        // results. It then reads the row back and checks names, keys, folder, the file-name part
        // of each key, and the stored bytes. It returns an empty string on success, or the first
        // failure's text, so QCOMPARE prints that text.
        const auto send = [&](const QStringList &files, bool parts) -> QString {
            QStringList names;
            for (const QString &path : files)
                names << TransferNames::cleanedBaseName(path);
            // Names go through uniqueNames before any upload, and the names written to the row
            // must read back equal to this list.
            names = TransferNames::uniqueNames(names);
            QStringList keys;
            qint64 total = 0;
            for (qsizetype i = 0; i < files.size(); ++i) {
                PickedFile file{files[i], names[i], QFileInfo(files[i]).size()};
                total += file.size;
                if (parts) {
                    auto up = finish(MultipartUploadService::instance().uploadLargeFile(file, "text/plain", {}));
                    if (up->error)
                        return *up->error;
                    // Multipart object keys lack the "quorvel/" prefix that single-upload keys
                    // carry, so it is added here to give every key the same form.
                    keys << "quorvel/" + up->value->objectKey;
                } else {
                    auto up = finish(UploadService::instance().uploadFile(file, {}));
                    if (up->error)
                        return *up->error;
                    keys << up->value->key;
                }
            }
            auto created = finish(TransferService::instance().createTransfer(
                total, "file", QString("text/plain"), {s.desk}, std::nullopt, TransferNames::joinNames(names),
                TransferNames::joinKeys(keys)));
            if (created->error)
                return *created->error;
            const QString id = created->value->value("transfer_id").toString();
            const QJsonObject row = s.table("transfers?id=" + id).at(0).toObject();
            // The receiver's reading: names and keys pair one to one, in order.
            const QStringList readNames = TransferNames::splitNames(row["file_name"].toString());
            const QStringList readKeys = TransferNames::splitKeys(row["r2_key"].toString());
            if (readNames != names || readKeys != keys)
                return "pairing broke: " + row["file_name"].toString() + " / " + row["r2_key"].toString();
            for (qsizetype i = 0; i < names.size(); ++i) {
                const QString key = readKeys[i];
                if (!key.startsWith("quorvel/uploads/" + s.userId + "/"))
                    return "key outside the user's folder: " + key;
                // Only the last path segment is compared, because the folder in front of it
                // differs between keys.
                if (key.section('/', -1) != TransferNames::generateFileKey(readNames[i], "u").section('/', -1))
                    return "key does not match its name: " + readNames[i] + " / " + key;
                // mid(8) strips "quorvel/" to get the key the store listing uses.
                if (storedBytes(s, key.mid(8)) != QFile::encodeName(QFileInfo(files[i]).fileName()))
                    return "wrong bytes under " + key;
            }
            return {};
        };
        // First each name is sent alone, then all 21 paths (the repeated one included) in one
        // send, then "Invoice, May.pdf", "a|b.txt" and "a\\b.txt" in parts.
        for (const QString &path : paths.mid(0, onDisk.size()))
            QCOMPARE(send({path}, false), QString());
        QCOMPARE(send(paths, false), QString());
        QCOMPARE(send(paths.mid(1, 3), true), QString());
        // Two names that clean alike in one send live in different folders.
        const QJsonArray last = s.table("transfers");
        QVERIFY(!last.isEmpty());
        const QStringList keys = TransferNames::splitKeys(last.at(last.size() - 2)["r2_key"].toString());
        // Putting the keys into a set changes the count only if two keys are equal.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    }
};

QTEST_GUILESS_MAIN(UploadTest)
#include "upload_test.moc"
