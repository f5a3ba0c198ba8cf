// Storage and signed-address transfers through the client against the
// stand-in: the parts road end to end, refusals of the object store and of
// the sending functions, downloads that never leave a partial file, and the
// inactivity time-out on a peer that goes silent.

#include "standin.h"

#include "supabase/errors.h"
#include "supabase/signed_transfer.h"
#include "supabase/storage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace supabase;
using testsupport::await;
using testsupport::failureOf;
using testsupport::StandIn;

namespace {

const QString kPassword = QStringLiteral("secret123");
// Part size posted to the server in init before every test; files are sized around it, so 2 *
// 65536 + 12345 = 143417 bytes makes three parts.
constexpr qint64 kPartSize = 64 * 1024;

// Answers the path on success, or an empty string if the file cannot be opened for writing. The
// QFile closes when it leaves scope, so the bytes are on disk before the caller hashes or uploads
// them.
QString writeRandomFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Random content makes each file distinct, so an MD5 match after a round trip shows that the
    // same bytes came back.
    QByteArray chunk(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), size / 4);
    file.write(chunk);
    return path;
}

// Hex MD5 of the whole file, streamed through addData. Tests compare it with a downloaded copy
// and, in quotes, with the ETag that a single PUT answers.
QByteArray md5Of(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex();
}

// Awaits a function invocation and hands back its data as an object. Qt's toObject gives an empty
// object when the data is not a JSON object.
QJsonObject call(Client &client, const QString &name, const QJsonObject &body)
{
    return await(client.invoke(name, body)).data.toObject();
}

// Answers "<accepted>" when the invocation does not fail with a FunctionException; otherwise it
// answers the "error" string of the failure's JSON details. The status is written only on failure,
// so a caller's initial 0 stays in place when the call is accepted.
QString errorOf(Client &client, const QString &name, const QJsonObject &body, int *status = nullptr)
{
    const auto failure = failureOf<FunctionException>(client.invoke(name, body));
    if (!failure)
        return QStringLiteral("<accepted>");
    if (status)
        *status = failure->status();
    return failure->details().toObject().value("error").toString();
}

} // namespace

// QtTest calls initTestCase once, then init before each private slot. Every test therefore starts
// on a reset server with a freshly signed-in first user and the same transfer settings.
class TransferIntegrationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void fileSentAsPartsIsByteIdenticalAfterComplete();
    void completeRefusesAWrongOrMissingPart();
    void singlePutAndExpiredOrTamperedAddresses();
    void secondUserCannotDownloadTheFirstUsersObject();
    void keysOutsideTheCallersFolderAreRefused_data();
    void keysOutsideTheCallersFolderAreRefused();
    void refusedDownloadLeavesNoFile();
    void silentPeerTimesOutAndCutDownloadLeavesNoFile();
    void bucketUploadsAndPublicReadsWithETag();
    void answersBeyondTheReadLimitFailClearly();

private:
    // Seeds an account, replaces the given client with a new one from the StandIn and signs it in
    // with kPassword. It answers the seeded user id, which the server expects as the folder in
    // object keys.
    QString signIn(const QString &email, std::unique_ptr<Client> &client);
    // Uploads `path` through the parts road; answers the object key.
    QString uploadInParts(Client &client, const QString &path, QList<double> *progress = nullptr);

    // Created once and shared by all tests; init resets it rather than recreating it.
    std::unique_ptr<StandIn> m_standIn;
    std::unique_ptr<Client> m_client;
    QString m_userId;
    // One temporary folder serves the whole run and is never emptied between tests, so each test
    // uses its own file names and subfolders.
    QTemporaryDir m_dir;
};

void TransferIntegrationTest::initTestCase()
{
    m_standIn = std::make_unique<StandIn>();
    QVERIFY(m_dir.isValid());
}

// The transfer settings are posted after the reset, so each test sees part size kPartSize and
// concurrency 3 whatever the previous test changed.
void TransferIntegrationTest::init()
{
    m_standIn->reset();
    m_standIn->control("POST", "/transfer-settings", QJsonObject{{"part_size", kPartSize}, {"max_concurrency", 3}});
    m_userId = signIn(QStringLiteral("ann@x.test"), m_client);
}

QString TransferIntegrationTest::signIn(const QString &email, std::unique_ptr<Client> &client)
{
    const QString id = m_standIn->seedUser(email);
    client = m_standIn->client();
    await(client->auth().signInWithPassword(email, kPassword));
    return id;
}

// The order is multipart-init, then per part a sign call and a ranged PUT, then multipart-complete
// with every part's number and ETag. The part size comes from init's answer, not from kPartSize.
QString TransferIntegrationTest::uploadInParts(Client &client, const QString &path, QList<double> *progress)
{
    const qint64 size = QFileInfo(path).size();
    const QJsonObject init = call(client, "multipart-init",
                                  {{"filename", QFileInfo(path).fileName()}, {"mime_type", "application/octet-stream"},
                                   {"size_bytes", size}, {"kind", "file"}});
    const QString key = init.value("object_key").toString();
    const QString uploadId = init.value("upload_id").toString();
    const qint64 partSize = init.value("part_size").toInteger();
    // Ceiling division: (143417 + 65535) / 65536 = 3 parts. A zero-byte file gives no parts and no
    // progress entries.
    const qint64 parts = (size + partSize - 1) / partSize;
    QJsonArray list;
    qint64 sent = 0;
    for (qint64 i = 0; i < parts; ++i) {
        const QUrl url(call(client, "multipart-sign-part",
                            {{"object_key", key}, {"upload_id", uploadId}, {"part_number", i + 1}})
                           .value("url").toString());
        // Only the last part is short: 143417 - 2 * 65536 = 12345 bytes.
        const qint64 length = std::min(partSize, size - i * partSize);
        const PutResult put = await(putFileRange(url, path, i * partSize, length, "application/octet-stream"));
        // Throwing stops the upload at the first refused part, so complete is never sent with a
        // gap in the list.
        if (!put.ok() || put.etag.isEmpty())
            throw std::runtime_error("part PUT answered " + std::to_string(put.status));
        sent += length;
        if (progress)
            progress->append(double(sent) / double(size));
        list.append(QJsonObject{{"PartNumber", i + 1}, {"ETag", QString::fromLatin1(put.etag)}});
    }
    // Complete's answer is not read; the caller only needs the key.
    call(client, "multipart-complete", {{"object_key", key}, {"upload_id", uploadId}, {"parts", list}});
    return key;
}

void TransferIntegrationTest::fileSentAsPartsIsByteIdenticalAfterComplete()
{
    // Two whole parts and a short third one.
    const QString source = writeRandomFile(m_dir.filePath("parts.bin"), 2 * kPartSize + 12345);
    QList<double> progress;
    const QString key = uploadInParts(*m_client, source, &progress);
    QCOMPARE(progress.last(), 1.0);

    // The receiving side's road: a transfer naming the object, a download address, a streamed GET.
    const QJsonObject device = m_standIn->seed("devices", QJsonObject{{"user_id", m_userId}, {"device_id", "m1"}, {"name", "Desk"}})
                                   .first().toObject();
    call(*m_client, "create-transfer",
         {{"kind", "file"}, {"text_payload", QJsonValue::Null}, {"file_name", "parts.bin"}, {"file_url", QJsonValue::Null},
          {"file_size", QFileInfo(source).size()}, {"mime_type", "application/octet-stream"},
          {"r2_key", "quorvel/" + key}, {"target_device_ids", QJsonArray{device.value("id")}}, {"origin_device_id", "m1"}});
    const QUrl url(call(*m_client, "download-url", {{"object_key", key}, {"ttl_seconds", 900}}).value("url").toString());

    QDir target(m_dir.filePath("received"));
    QVERIFY(target.mkpath("."));
    qint64 lastReported = 0;
    TransferOptions options;
    // Keeps the last reported byte count, so the check below shows that progress reached the full
    // size.
    options.progress = [&](const TransferProgress &p) { lastReported = p.done; };
    const DownloadResult result = await(downloadToFile(url, target.filePath("parts.bin"), options));
    QCOMPARE(result.status, 200);
    QCOMPARE(result.bytes, QFileInfo(source).size());
    QCOMPARE(lastReported, result.bytes);
    QCOMPARE(md5Of(target.filePath("parts.bin")), md5Of(source));
    // Exactly one file in the folder means the download left no temporary file beside the finished
    // one.
    QCOMPARE(target.entryList(QDir::Files), QStringList{"parts.bin"});
}

void TransferIntegrationTest::completeRefusesAWrongOrMissingPart()
{
    // 65546 bytes: a full first part and a 10-byte second part. This relies on the part size that
    // init set.
    const QString source = writeRandomFile(m_dir.filePath("two.bin"), kPartSize + 10);
    const QJsonObject init = call(*m_client, "multipart-init",
                                  {{"filename", "two.bin"}, {"mime_type", "application/octet-stream"},
                                   {"size_bytes", kPartSize + 10}, {"kind", "file"}});
    const QString key = init.value("object_key").toString();
    const QString uploadId = init.value("upload_id").toString();
    QList<QByteArray> etags;
    for (int n = 1; n <= 2; ++n) {
        const QUrl url(call(*m_client, "multipart-sign-part", {{"object_key", key}, {"upload_id", uploadId}, {"part_number", n}})
                           .value("url").toString());
        // Part n covers bytes (n - 1) * kPartSize onward; the ETags are kept so that valid lists
        // can be built below.
        etags << await(putFileRange(url, source, (n - 1) * kPartSize, n == 1 ? kPartSize : 10, {})).etag;
    }
    const auto complete = [&](const QJsonArray &parts) {
        return errorOf(*m_client, "multipart-complete", {{"object_key", key}, {"upload_id", uploadId}, {"parts", parts}});
    };
    const QJsonObject good1{{"PartNumber", 1}, {"ETag", QString::fromLatin1(etags[0])}};
    // Part 2 has a well-formed but wrong ETag, and the server names the failure InvalidPart.
    QVERIFY(complete({good1, QJsonObject{{"PartNumber", 2}, {"ETag", "\"0123456789abcdef0123456789abcdef\""}}})
                .contains("InvalidPart"));
    // A list that omits part 2 is refused by count, before any ETag matters.
    QVERIFY(complete({good1}).contains("Expected 2 parts"));
    // Refused completions must not have created a transfer row.
    QVERIFY(m_standIn->table("transfers").isEmpty());
    // Nothing was assembled by the refusals; the right list still completes.
    QCOMPARE(complete({good1, QJsonObject{{"PartNumber", 2}, {"ETag", QString::fromLatin1(etags[1])}}}), "<accepted>");
}

void TransferIntegrationTest::singlePutAndExpiredOrTamperedAddresses()
{
    const QString source = writeRandomFile(m_dir.filePath("single.bin"), 300000);
    const QString key = QStringLiteral("uploads/%1/1/single.bin").arg(m_userId);
    // The answer's upload key carries a prefix in front of the key that was asked for; later
    // create-transfer calls pass the key with the same prefix.
    const QJsonObject signedUrl = call(*m_client, "signed-url", {{"key", key}, {"contentType", "application/octet-stream"}});
    QCOMPARE(signedUrl.value("upload").toObject().value("key").toString(), "quorvel/" + key);
    const QUrl url(signedUrl.value("signed_url").toString());

    QUrl tampered = url;
    // Changing only the object name in the path makes the signature fail, so the PUT answers 403
    // without storing anything.
    tampered.setPath(url.path().replace("single.bin", "other.bin"));
    QCOMPARE(await(putFile(tampered, source, "application/octet-stream")).status, 403);

    QList<double> speeds;
    TransferOptions options;
    options.progress = [&](const TransferProgress &p) { speeds << p.mibPerSecond(); };
    const PutResult put = await(putFile(url, source, "application/octet-stream", options));
    QCOMPARE(put.status, 200);
    // The ETag of a single PUT is the body's MD5 in double quotes.
    QCOMPARE(put.etag, '"' + md5Of(source) + '"');
    QVERIFY(!speeds.isEmpty() && speeds.last() > 0);

    // The address dies with its hour.
    m_standIn->control("POST", "/clock", QJsonObject{{"advance_seconds", 3601}});
    const PutResult late = await(putFile(url, source, "application/octet-stream"));
    QCOMPARE(late.status, 403);
    QVERIFY(late.body.contains("Request has expired"));
}

void TransferIntegrationTest::secondUserCannotDownloadTheFirstUsersObject()
{
    const QString source = writeRandomFile(m_dir.filePath("mine.bin"), 1000);
    const QString key = uploadInParts(*m_client, source);
    std::unique_ptr<Client> other;
    signIn(QStringLiteral("bob@x.test"), other);
    int status = 0;
    // The second user is refused with 403 for an object in the first user's folder.
    QCOMPARE(errorOf(*other, "download-url", {{"object_key", key}, {"ttl_seconds", 900}}, &status), "Access denied");
    QCOMPARE(status, 403);
    // Without a transfer naming it, not even the uploader gets an address.
    QCOMPARE(errorOf(*m_client, "download-url", {{"object_key", key}, {"ttl_seconds", 900}}), "Access denied");
    // Bob cannot name Ann's object in a transfer of his own either.
    QVERIFY(errorOf(*other, "create-transfer",
                    {{"kind", "file"}, {"r2_key", "quorvel/" + key}, {"target_device_ids", QJsonArray{}}})
                .contains("Object keys must lie under"));
}

void TransferIntegrationTest::keysOutsideTheCallersFolderAreRefused_data()
{
    // "<me>" in a row is swapped for the signed-in user's id by the test, so every row is checked
    // against the caller's own folder.
    QTest::addColumn<QString>("suffix");  // after "uploads/"; "<me>" is the caller's id
    QTest::newRow("another user's folder") << "00000000-0000-0000-0000-000000000000/1/a.txt";
    QTest::newRow("climbing out") << "<me>/../other/a.txt";
    QTest::newRow("backslash") << "<me>/1\\a.txt";
    QTest::newRow("control character") << "<me>/1/a\nb.txt";
    // The folder alone, with no object name, is refused like the other rows.
    QTest::newRow("folder itself") << "<me>/";
}

void TransferIntegrationTest::keysOutsideTheCallersFolderAreRefused()
{
    QFETCH(QString, suffix);
    // QString::replace edits the fetched copy in place before the prefix is added.
    const QString key = "uploads/" + suffix.replace("<me>", m_userId);
    int status = 0;
    const QString error = errorOf(*m_client, "signed-url", {{"key", key}, {"contentType", "text/plain"}}, &status);
    QCOMPARE(status, 403);
    // Every refusal names the folder the caller must use; the error text is printed if the check
    // fails.
    QVERIFY2(error.contains("uploads/<your user id>/"), qPrintable(error));
}

void TransferIntegrationTest::refusedDownloadLeavesNoFile()
{
    const QString source = writeRandomFile(m_dir.filePath("gone.bin"), 5000);
    const QString key = uploadInParts(*m_client, source);
    call(*m_client, "create-transfer", {{"kind", "file"}, {"r2_key", "quorvel/" + key}, {"target_device_ids", QJsonArray{}}});
    // Two addresses for the same object: the 60 s one dies when the clock moves 61 s, and the 900
    // s one is used after the reset.
    const QUrl url(call(*m_client, "download-url", {{"object_key", key}, {"ttl_seconds", 60}}).value("url").toString());
    const QUrl longer(call(*m_client, "download-url", {{"object_key", key}, {"ttl_seconds", 900}}).value("url").toString());
    m_standIn->control("POST", "/clock", QJsonObject{{"advance_seconds", 61}});

    QDir target(m_dir.filePath("refused"));
    QVERIFY(target.mkpath("."));
    // A file already at the target path must survive a refused download untouched.
    QFile existing(target.filePath("gone.bin"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    // Because the 60 s address expired, this download is refused and must not replace or truncate
    // the existing file.
    const DownloadResult result = await(downloadToFile(url, target.filePath("gone.bin")));
    QCOMPARE(result.status, 403);
    QVERIFY(result.body.contains("AccessDenied"));
    // The refusal neither replaced the file there nor left a temporary one.
    QCOMPARE(target.entryList(QDir::Files), QStringList{"gone.bin"});
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("keep me"));
    existing.close();

    // A valid address to an object that is gone answers 404, and nothing is written either.
    m_standIn->reset();
    const DownloadResult missing = await(downloadToFile(longer, target.filePath("missing.bin")));
    QCOMPARE(missing.status, 404);
    QVERIFY(missing.body.contains("NoSuchKey"));
    QCOMPARE(target.entryList(QDir::Files), QStringList{"gone.bin"});
}

void TransferIntegrationTest::silentPeerTimesOutAndCutDownloadLeavesNoFile()
{
    // A peer that takes the connection and then says nothing, and one that
    // announces more bytes than it sends.
    QTcpServer silent, cutting;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QVERIFY(cutting.listen(QHostAddress::LocalHost));
    // The silent peer's sockets are held open, so the client sees no reply and no close and only
    // its inactivity timer can end the request; they are freed at the end.
    QList<QTcpSocket *> held;
    connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
    connect(&cutting, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *s = cutting.nextPendingConnection();
        // Replies after the request arrives: it announces 100000 bytes, sends 40000 and closes, so
        // the body ends short.
        connect(s, &QTcpSocket::readyRead, s, [s] {
            s->readAll();
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
            s->write(QByteArray(40000, 'x'));
            s->disconnectFromHost();
        });
    });
    const QString source = writeRandomFile(m_dir.filePath("silent.bin"), 1000);
    TransferOptions quick;
    // 400 ms of silence fails a transfer well within the 10000 ms that failureOf waits below.
    quick.inactivity = std::chrono::milliseconds(400);
    const auto put = failureOf<SocketException>(
        putFile(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(silent.serverPort())), source, {}, quick), 10000);
    // timedOut tells the inactivity failure apart from other socket errors.
    QVERIFY(put && put->timedOut());

    QDir target(m_dir.filePath("cut"));
    QVERIFY(target.mkpath("."));
    const auto silentGet = failureOf<SocketException>(
        downloadToFile(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(silent.serverPort())), target.filePath("a.bin"), quick),
        10000);
    QVERIFY(silentGet && silentGet->timedOut());
    bool cutFailed = false;
    try {
        // The short body may fail with any Exception subtype; the test only needs the download to
        // fail.
        await(downloadToFile(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(cutting.serverPort())), target.filePath("b.bin"), quick),
              10000);
    } catch (const Exception &) {
        cutFailed = true;
    }
    QVERIFY(cutFailed);
    // Neither the timed-out download nor the cut one leaves a file behind.
    QCOMPARE(target.entryList(QDir::Files), QStringList{});
    qDeleteAll(held);
}

void TransferIntegrationTest::bucketUploadsAndPublicReadsWithETag()
{
    StorageClient storage = m_client->storage();
    const QString key = m_userId + "/123_0.png";
    // A successful upload answers "bucket/key".
    QCOMPARE(await(storage.upload("bug-reports", key, "png bytes", "image/png")), "bug-reports/" + key);
    // A second upload to the same key is refused with 409 "Duplicate", and a key outside the
    // caller's folder with 403.
    const auto duplicate = failureOf<StorageException>(storage.upload("bug-reports", key, "other", "image/png"));
    QVERIFY(duplicate);
    QCOMPARE(duplicate->status(), 409);
    QCOMPARE(duplicate->error(), "Duplicate");
    const auto foreign = failureOf<StorageException>(storage.upload("bug-reports", "someone-else/1.png", "x", "image/png"));
    QVERIFY(foreign && foreign->status() == 403);

    // A file streamed from disk, with a name that needs encoding.
    const QString source = writeRandomFile(m_dir.filePath("attach.bin"), 70000);
    // The space and '#' in the name must be encoded in the request path for the object to be
    // stored under this exact key.
    const QString fileKey = m_userId + "/chat_1_a b#c.bin";
    QCOMPARE(await(storage.uploadFile("support-attachments", fileKey, source, "application/octet-stream")),
             "support-attachments/" + fileKey);
    const PublicObject read = await(storage.downloadPublic("support-attachments", fileKey));
    QCOMPARE(read.status, 200);
    QCOMPARE(QCryptographicHash::hash(read.body, QCryptographicHash::Md5).toHex(), md5Of(source));

    // The update manifest: a strong ETag, then 304 while it matches, 200 after a new publish.
    m_standIn->control("POST", "/storage/Updates/latest.json", QJsonObject{{"version", "1.2.3.4"}});
    const PublicObject first = await(storage.downloadPublic("Updates", "latest.json"));
    QCOMPARE(first.status, 200);
    QVERIFY(first.etag.startsWith('"') && first.etag.endsWith('"'));
    // Sending the ETag back gets 304 while the content is unchanged; after the second publish the
    // same ETag gets 200 with the new body.
    QCOMPARE(await(storage.downloadPublic("Updates", "latest.json", first.etag)).status, 304);
    m_standIn->control("POST", "/storage/Updates/latest.json", QJsonObject{{"version", "1.2.3.5"}});
    const PublicObject changed = await(storage.downloadPublic("Updates", "latest.json", first.etag));
    QCOMPARE(changed.status, 200);
    QVERIFY(changed.body.contains("1.2.3.5"));
}

void TransferIntegrationTest::answersBeyondTheReadLimitFailClearly()
{
    // The limit lowered to 64 KiB stands in for the default 32 MiB; the
    // update manifest is a JSON answer the stand-in serves at any size.
    QCOMPARE(ClientOptions().maxAnswerBytes, 32 * 1024 * 1024);
    ClientOptions options;
    options.maxAnswerBytes = 64 * 1024;
    // A separate client with a 64 KiB cap, so the shared client keeps the 32 MiB default.
    Client capped(m_standIn->config(), options);
    StorageClient storage = capped.storage();

    // About 61451 bytes of JSON stays under 65536 and is read in full; the 200 KiB manifest below
    // goes over the cap.
    m_standIn->control("POST", "/storage/Updates/latest.json", QJsonObject{{"notes", QString(60 * 1024, 'n')}});
    QCOMPARE(await(storage.downloadPublic("Updates", "latest.json")).status, 200);

    m_standIn->control("POST", "/storage/Updates/latest.json", QJsonObject{{"notes", QString(200 * 1024, 'n')}});
    const auto refused = failureOf<SocketException>(storage.downloadPublic("Updates", "latest.json"));
    QVERIFY(refused);
    QCOMPARE(refused->message(), "The server's answer is larger than 64 KiB, the most this client reads");
    // An answer that is too large fails as a SocketException without the timedOut flag.
    QVERIFY(!refused->timedOut());

    // A procedure's JSON answer, through the client's common request path.
    m_standIn->control("POST", "/faults",
                       QJsonObject{{"path", "/rest/v1/rpc/sud"}, {"status", 200}, {"body", QJsonArray{QString(100 * 1024, 'r')}}});
    const auto rowsRefused = failureOf<SocketException>(capped.rpc("sud"));
    QVERIFY(rowsRefused);
    QCOMPARE(rowsRefused->message(), refused->message());
}

// Runs the tests with a QCoreApplication and no GUI, whose event loop drives the awaited network
// calls.
QTEST_GUILESS_MAIN(TransferIntegrationTest)
#include "tst_transfer_integration.moc"
