// The rules of a transfer that need no backend: the names and keys a file
// travels under, the push request's texts, the download key, and the rows
// and paging of the history answer. Runs under TZ=Asia/Tokyo.
#include "services/transfer_history.h"
#include "services/transfer_names.h"
#include "services/transfer_service.h"
#include "services/upload_service.h"
#include "utils/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace quorvel;

namespace {

// Returns the last '/'-separated part of a key, so "uploads/u1/123/a.txt" gives "a.txt".
QString keyName(const QString &key) { return key.section(QLatin1Char('/'), -1); }

// Text that does not parse, or parses to something other than an object, gives an empty object.
QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

} // namespace

class TransferRulesTest : public QObject {
    Q_OBJECT
private slots:
    // "sent" is the cleaned base name and "keyed" is the last segment of the key built from it.
    // The rows show two cleanings. The sent name only takes the base name, turns comma and bar
    // into underscores, drops line feeds and trailing blanks, and becomes "file" when nothing is
    // left. The key name also replaces accented letters, blanks, backslashes and hashes, collapses
    // runs, and drops percent signs.
    void namesAndKeys_data()
    {
        QTest::addColumn<QString>("onDisk");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("keyed");
        QTest::newRow("a dropped path sends its base name") << "/tmp/x/report.pdf" << "report.pdf" << "report.pdf";
        // In the key the blank becomes an underscore next to the one that replaced the comma, and
        // the run of two collapses: "Invoice_May.pdf".
        QTest::newRow("comma") << "Invoice, May.pdf" << "Invoice_ May.pdf" << "Invoice_May.pdf";
        QTest::newRow("bar") << "a|b.txt" << "a_b.txt" << "a_b.txt";
        QTest::newRow("backslash is a name character here") << "a\\b.txt" << "a\\b.txt" << "a_b.txt";
        // Each é and the blank become underscores, and runs collapse, giving "R_sum_final". The
        // extension keeps its upper case.
        QTest::newRow("accents and blanks") << QString::fromUtf8("Résumé final.PDF") << QString::fromUtf8("Résumé final.PDF")
                                            << "R_sum_final.PDF";
        // Underscore runs collapse, and leading and trailing underscores of the base are dropped:
        // "__a__b__" gives "a_b".
        QTest::newRow("underscore runs") << "__a__b__.txt" << "__a__b__.txt" << "a_b.txt";
        // A base with nothing left after cleaning is replaced by "file", and the extension is
        // kept.
        QTest::newRow("underscores only") << "___.txt" << "___.txt" << "file.txt";
        QTest::newRow("leading dot is no extension") << ".env" << ".env" << ".env";
        QTest::newRow("no letter left") << QString::fromUtf8("ééé.txt") << QString::fromUtf8("ééé.txt") << "file.txt";
        QTest::newRow("line feed") << "a\nb.txt" << "ab.txt" << "ab.txt";
        // Dot runs collapse to one dot, both inside the base and before the extension.
        QTest::newRow("dot run in the base") << "Wait...what.mp3" << "Wait...what.mp3" << "Wait.what.mp3";
        QTest::newRow("dot run before the extension") << "file..txt" << "file..txt" << "file.txt";
        // The comma is replaced after the last dot too, in both the sent name and the key.
        QTest::newRow("comma in the extension") << "x.a,b" << "x.a_b" << "x.a_b";
        QTest::newRow("trailing blank") << "notes.txt " << "notes.txt" << "notes.txt";
        // '#' survives in the sent name but becomes '_' in the key.
        QTest::newRow("hash in the extension") << "report.c#" << "report.c#" << "report.c_";
        // Percent signs are removed from the key, and "%00" is not decoded as an escape.
        QTest::newRow("percent") << "50%.txt" << "50%.txt" << "50.txt";
        QTest::newRow("percent and zeros") << "%00.txt" << "%00.txt" << "00.txt";
        // Blanks alone trim to nothing, so the sent name is already "file". ".." passes as sent
        // but is reduced to "file" in the key.
        QTest::newRow("blanks only") << "   " << "file" << "file";
        QTest::newRow("dots only") << ".." << ".." << "file";
    }
    void namesAndKeys()
    {
        QFETCH(QString, onDisk);
        QFETCH(QString, sent);
        QFETCH(QString, keyed);
        const QString name = TransferNames::cleanedBaseName(onDisk);
        QCOMPARE(name, sent);
        // Keys have the shape "uploads/<user>/<stamp>/<name>", with exactly three slashes.
        const QString key = TransferNames::generateFileKey(name, "u1");
        QVERIFY2(key.startsWith("uploads/u1/"), qPrintable(key));
        QCOMPARE(key.count('/'), 3);
        QCOMPARE(keyName(key), keyed);
    }

    // A repeat gets " (n)" before its extension, where n counts that name's occurrences, so the
    // third "a.txt" becomes "a (3).txt".
    void repeatedNamesBecomeUnique()
    {
        QCOMPARE(TransferNames::uniqueNames({"a.txt", "a.txt", "b", "a.txt", "b"}),
                 QStringList({"a.txt", "a (2).txt", "b", "a (3).txt", "b (2)"}));
        // A name already in the list is not taken by a renamed repeat.
        QCOMPARE(TransferNames::uniqueNames({"a.txt", "a (2).txt", "a.txt"}), QStringList({"a.txt", "a (2).txt", "a (3).txt"}));
        // ".env" has no extension, so the suffix goes after the whole name.
        QCOMPARE(TransferNames::uniqueNames({".env", ".env"}), QStringList({".env", ".env (2)"}));
    }

    // The clock is fixed at 1,800,000,000,000 ms, and resetForTest clears the last stamp used. "a
    // b.txt" and "a_b.txt" both key as "a_b.txt", so the second key in the same millisecond moves
    // to 1800000000001 instead of colliding. After 5 ms the stamp 1800000000005 is already above
    // the last one used.
    void keysWithinOneMillisecondGetTheirOwnFolders()
    {
        ManualClock clock(1'800'000'000'000);
        TransferNames::resetForTest();
        const QString first = TransferNames::generateFileKey("a b.txt", "u");
        const QString second = TransferNames::generateFileKey("a_b.txt", "u");
        QCOMPARE(first, QStringLiteral("uploads/u/1800000000000/a_b.txt"));
        QCOMPARE(second, QStringLiteral("uploads/u/1800000000001/a_b.txt"));
        // Time moving on is used as it is.
        clock.advanceMs(5);
        QCOMPARE(TransferNames::generateFileKey("c", "u"), QStringLiteral("uploads/u/1800000000005/c"));
    }

    // What the receiver reads back: names split at "|" and ",", keys at ",",
    // paired by position, each key's name derived from its file's name.
    void theReceiverPairsEveryNameWithItsKey()
    {
        // The paths mix a comma, a bar, blanks only, a repeated name and a trailing blank, which
        // covers every splitting hazard at once.
        const QStringList onDisk = {"/tmp/x/report.pdf", "Invoice, May.pdf", "a|b.txt", "   ", "a.txt", "a.txt",
                                    "x.a,b", "notes.txt "};
        QStringList names;
        for (const QString &path : onDisk)
            names << TransferNames::cleanedBaseName(path);
        // Names are made unique before keys are built, so the two "a.txt" entries get separate
        // names.
        names = TransferNames::uniqueNames(names);
        QStringList keys;
        // The keys carry a "quorvel/" prefix, as stored keys do. Pairing compares only their last
        // segments.
        for (const QString &name : names)
            keys << "quorvel/" + TransferNames::generateFileKey(name, "u");
        // Splitting at "|" and "," is lossless here because cleanedBaseName has already replaced
        // both characters in every name.
        const QStringList readNames = TransferNames::splitNames(TransferNames::joinNames(names));
        const QStringList readKeys = TransferNames::splitKeys(TransferNames::joinKeys(keys));
        QCOMPARE(readNames, names);
        QCOMPARE(readKeys.size(), readNames.size());
        for (qsizetype i = 0; i < readNames.size(); ++i)
            QCOMPARE(keyName(readKeys.at(i)), keyName(TransferNames::generateFileKey(readNames.at(i), "u")));
        // Names are joined with " | ", a bar with a blank on each side.
        QCOMPARE(TransferNames::joinNames({"a", "b"}), QStringLiteral("a | b"));
    }

    void pushTexts_data()
    {
        QTest::addColumn<QString>("kind");
        // An invalid QVariant here becomes std::nullopt below, which is different from an empty
        // string.
        QTest::addColumn<QVariant>("message"); // invalid: none
        QTest::addColumn<QVariant>("names");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        // The body keeps at most 50 UTF-16 units of the message. At 51 it is cut to 50 units
        // followed by "...".
        const QString fifty(50, QChar(u'x'));
        // An emoji whose two units are units 50 and 51: it is not split.
        const QString straddling = QString(49, QChar(u'y')) + QString::fromUtf8("😀") + "z";
        QTest::newRow("50 units whole") << "text" << QVariant(fifty) << QVariant() << "New Text Message" << "From Ann: " + fifty;
        QTest::newRow("51 units cut") << "text" << QVariant(fifty + "!") << QVariant() << "New Text Message"
                                      << "From Ann: " + fifty + "...";
        // Cutting at 50 units would split the emoji, so the cut falls back to the 49 'y' units.
        QTest::newRow("emoji at the cut") << "text" << QVariant(straddling) << QVariant() << "New Text Message"
                                          << "From Ann: " + QString(49, QChar(u'y')) + "...";
        // With no message or names, the body falls back to a word for the kind: "Text message",
        // "File", "Image" or "Link".
        QTest::newRow("text without message") << "text" << QVariant() << QVariant() << "New Text Message"
                                              << "From Ann: Text message";
        // File and image bodies show the names, and the message "hi" is not used. Link bodies show
        // the message.
        QTest::newRow("file") << "file" << QVariant("hi") << QVariant("a.txt | b.txt") << "New File" << "From Ann: a.txt | b.txt";
        QTest::newRow("file without names") << "file" << QVariant() << QVariant() << "New File" << "From Ann: File";
        QTest::newRow("image") << "image" << QVariant() << QVariant("p.png") << "New Image" << "From Ann: p.png";
        QTest::newRow("image without names") << "image" << QVariant() << QVariant() << "New Image" << "From Ann: Image";
        QTest::newRow("link") << "link" << QVariant("https://x.test") << QVariant() << "New Link" << "From Ann: https://x.test";
        QTest::newRow("link without message") << "link" << QVariant() << QVariant() << "New Link" << "From Ann: Link";
        // An unknown kind gets "New Transfer" and a bare "From Ann", with no colon and without the
        // message or names.
        QTest::newRow("other kind") << "video" << QVariant("m") << QVariant("v.mp4") << "New Transfer" << "From Ann";
    }
    void pushTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QVariant, message);
        QFETCH(QVariant, names);
        QFETCH(QString, title);
        QFETCH(QString, body);
        // Maps an invalid variant to std::nullopt and any other to its string.
        const auto optional = [](const QVariant &v) { return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt; };
        const PushText text = TransferService::pushText(kind, "Ann", optional(message), optional(names));
        QCOMPARE(text.title, title);
        QCOMPARE(text.body, body);
        // No lone surrogate ever reaches the request.
        QVERIFY(!text.body.toUtf8().contains('?'));
    }

    // Everything up to "uploads/" is dropped, whatever comes before it. Without that segment only
    // the leading slashes are stripped, so "/other/key" gives "other/key".
    void downloadKeys_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("asked");
        QTest::newRow("prefixed") << "quorvel/uploads/u/1/a" << "uploads/u/1/a";
        QTest::newRow("leading slashes") << "//uploads/u/1/a" << "uploads/u/1/a";
        QTest::newRow("plain") << "uploads/u/1/a" << "uploads/u/1/a";
        QTest::newRow("any prefix") << "x/uploads/u/1/a" << "uploads/u/1/a";
        QTest::newRow("no uploads segment") << "/other/key" << "other/key";
    }
    void downloadKeys()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        QCOMPARE(TransferService::downloadKey(stored), asked);
    }

    // Zero and negative sizes read "0 B". Other values show three significant digits: 1536 / 1024
    // = 1.5 gives "1.50 KB", 10 MiB gives "10.0 MB" and 150 MiB gives "150 MB". The units stop at
    // TB, so 2 PiB reads 2048 TB.
    void formatBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("negative") << qint64(-4) << "0 B";
        // 5 bytes read "5.00 B" while 512 reads "512 B", which follows the three-significant-digit
        // rule.
        QTest::newRow("5") << qint64(5) << "5.00 B";
        QTest::newRow("512") << qint64(512) << "512 B";
        QTest::newRow("1536") << qint64(1536) << "1.50 KB";
        QTest::newRow("10 MiB") << qint64(10485760) << "10.0 MB";
        QTest::newRow("150 MiB") << qint64(150) * 1048576 << "150 MB";
        QTest::newRow("2 PiB stays in TB") << qint64(2) * 1024 * 1024 * 1024 * 1024 * 1024 << "2048 TB";
    }
    void formatBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(TransferService::formatBytes(bytes), text);
    }

    // Only the name is used, since none of these files exist. The extension's case is ignored, and
    // names without a known extension, including dot files, get application/octet-stream and type
    // "file".
    void fileKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("type");
        QTest::newRow("upper-case pdf") << QString::fromUtf8("Résumé final.PDF") << "application/pdf" << "pdf";
        QTest::newRow("upper-case jpg") << "photo.JPG" << "image/jpeg" << "image";
        QTest::newRow("unknown extension") << "x.unknownext" << "application/octet-stream" << "file";
        QTest::newRow("no extension") << "noext" << "application/octet-stream" << "file";
        QTest::newRow("dot file") << ".env" << "application/octet-stream" << "file";
        // "a.tar.gz" is given the compressed-tar MIME type but still counts as "file", not
        // "archive".
        QTest::newRow("double extension") << "a.tar.gz" << "application/x-compressed-tar" << "file";
        QTest::newRow("text") << "n.txt" << "text/plain" << "document";
        QTest::newRow("archive") << "a.7z" << "application/x-7z-compressed" << "archive";
        QTest::newRow("video") << "v.webm" << "video/webm" << "video";
        QTest::newRow("audio") << "s.FLAC" << "audio/flac" << "audio";
    }
    void fileKinds()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(QString, type);
        QCOMPARE(UploadService::mimeTypeFor(name), mime);
        QCOMPARE(UploadService::getFileType(name), type);
    }

    void fileSizes()
    {
        QCOMPARE(UploadService::formatFileSize(1023), QStringLiteral("1023 B"));
        QCOMPARE(UploadService::formatFileSize(1024), QStringLiteral("1.0 KB"));
        // 1048575 is one byte under 1 MiB, so it stays in KB. 1048575 / 1024 is 1023.999..., which
        // rounds to "1024.0 KB".
        QCOMPARE(UploadService::formatFileSize(1048575), QStringLiteral("1024.0 KB"));
        QCOMPARE(UploadService::formatFileSize(104857600), QStringLiteral("100.0 MB"));
        QCOMPARE(UploadService::formatFileSize(1073741824), QStringLiteral("1.0 GB"));
    }

    // Each expected map lists only the keys that row checks, and keys not listed are not compared.
    void rows_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QVariantMap>("expected");
        // The size 1536 reads "1.50 KB". The file name is split at " | " and "," into three
        // content lines. Status "opened" shows as "Completed", and the target name gives "To:
        // Desk".
        QTest::newRow("file with a zone")
            << R"({"id":"t1","created_at":"2024-03-31T23:30:00Z","kind":"file","file_size":1536,
                   "file_name":"a.txt | b.txt,c.txt","target_device_name":"Desk","overall_status":"opened","target_count":2})"
            << QVariantMap{{"id", "t1"}, {"type", "File Transfer"}, {"display_info", "To: Desk"}, {"files", "a.txt | b.txt,c.txt"},
                           {"size", "1.50 KB"}, {"status", "Completed"}, {"date", "2024-03-31"}, {"time", "23:30"},
                           {"content_lines", QStringList{"a.txt", "b.txt", "c.txt"}}, {"target_count", 2}};
        // The +02:00 offset is converted to UTC, so 01:30 becomes 23:30 on the day before,
        // whatever the local zone is. The text payload fills "files". A missing size reads "—", a
        // missing status "Pending", and a missing target "To: Device" with a count of 1.
        QTest::newRow("offset zone gives UTC fields")
            << R"({"id":"t2","created_at":"2024-04-01T01:30:00+02:00","kind":"text","text_payload":"hi"})"
            << QVariantMap{{"type", "Text Transfer"}, {"date", "2024-03-31"}, {"time", "23:30"}, {"files", "hi"},
                           {"size", QString::fromUtf8("—")}, {"content_lines", QStringList{"hi"}}, {"status", "Pending"},
                           {"display_info", "To: Device"}, {"target_count", 1}};
        // A time without a zone is taken as written. Missing fields fall back to an empty id,
        // "File Transfer", "1 file" and "0 B".
        QTest::newRow("no zone as written")
            << R"({"created_at":"2024-05-02T08:05:00","overall_status":"expired"})"
            << QVariantMap{{"id", ""}, {"date", "2024-05-02"}, {"time", "08:05"}, {"type", "File Transfer"}, {"files", "1 file"},
                           {"size", "0 B"}, {"content_lines", QStringList{"1 file"}}, {"status", "Expired"}};
        // Target names come from "name" or "device_name", and empty or missing names are skipped.
        // The count is still the list length, 4. An empty text payload gives "text" and no content
        // lines.
        QTest::newRow("targets named from the list")
            << R"({"target_devices":[{"name":"A"},{"device_name":"B"},{"name":""},{}],"overall_status":"delivered",
                   "kind":"text","text_payload":""})"
            << QVariantMap{{"display_info", "To: A, B"}, {"target_count", 4}, {"status", "Delivered"}, {"files", "text"},
                           {"content_lines", QStringList{}}, {"target_device_name", "A, B"}};
        // A field of the wrong JSON type turns the whole row into an error row: a numeric id, a
        // fractional or text size, or targets that are not a list.
        QTest::newRow("id that is a number") << R"({"id":5,"file_name":"x"})"
                                             << QVariantMap{{"type", "Error Transfer"}, {"status", "Declined"}, {"progress", 0.0}};
        QTest::newRow("size that is not an integer") << R"({"id":"t","file_size":1.5})"
                                                     << QVariantMap{{"type", "Error Transfer"}};
        QTest::newRow("size as text") << R"({"id":"t","file_size":"3"})" << QVariantMap{{"type", "Error Transfer"}};
        QTest::newRow("targets not a list") << R"({"id":"t","target_devices":{"name":"A"}})"
                                            << QVariantMap{{"type", "Error Transfer"}};
    }
    // Each actual value is converted to the expected value's type when that type is a string list
    // or an int, so only the value is compared.
    void rows()
    {
        QFETCH(QString, item);
        QFETCH(QVariantMap, expected);
        const QJsonDocument doc = QJsonDocument::fromJson(item.toUtf8());
        QVERIFY(doc.isObject());
        const QVariantMap row = TransferHistoryRows::row(doc.object());
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            QVariant actual = row.value(it.key());
            if (it.value().typeId() == QMetaType::QStringList)
                actual = actual.toStringList();
            if (it.value().typeId() == QMetaType::Int)
                actual = actual.toInt();
            QVERIFY2(actual == it.value(), qPrintable(it.key() + ": " + actual.toString()));
        }
        // Error rows get an id starting with "error-", one fixed content line, and no created_at.
        if (row.value("type") == "Error Transfer") {
            QVERIFY(row.value("id").toString().startsWith("error-"));
            QCOMPARE(row.value("content_lines").toStringList(), QStringList{"Error processing transfer"});
            QVERIFY(!row.contains("created_at"));
        }
    }

    // The clock is set in local time. A created_at that cannot be read takes its date and time
    // from the clock and keeps the original text.
    void unreadableCreationTimeIsNow()
    {
        ManualClock clock(QDateTime(QDate(2025, 7, 9), QTime(14, 3)).toMSecsSinceEpoch());
        const QVariantMap row = TransferHistoryRows::row(json(R"({"id":"t","created_at":"yesterday"})"));
        QCOMPARE(row.value("date").toString(), QStringLiteral("2025-07-09"));
        QCOMPARE(row.value("time").toString(), QStringLiteral("14:03"));
        QCOMPARE(row.value("created_at").toString(), QStringLiteral("yesterday"));
    }

    void oneBadItemLeavesItsNeighbours()
    {
        // 50 is the page size and 100 the offset. The bad middle item becomes an error row in its
        // place, and its neighbours are kept.
        const QVariantMap answer = TransferHistoryRows::answer(
            json(R"({"items":[{"id":"a"},{"id":7},{"id":"c"}],"usage":{"history_days":3},
                     "pagination":{"has_more":true,"offset":100}})"),
            50, 100);
        const QVariantList rows = answer.value("transactions").toList();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).toMap().value("id").toString(), QStringLiteral("a"));
        QCOMPARE(rows.at(1).toMap().value("type").toString(), QStringLiteral("Error Transfer"));
        QCOMPARE(rows.at(2).toMap().value("id").toString(), QStringLiteral("c"));
        QCOMPARE(answer.value("usage_data").toMap().value("history_days").toInt(), 3);
        const QVariantMap pages = answer.value("pagination").toMap();
        // total_count is the number of rows returned, 3.
        QCOMPARE(pages.value("total_count").toInt(), 3);
        QCOMPARE(pages.value("page_size").toInt(), 50);
        // Offset 100 at 50 per page gives page 100 / 50 + 1 = 3. With has_more set there is one
        // more page, so total_pages is 4. has_prev_page is set because the offset is above zero.
        QCOMPARE(pages.value("current_page").toInt(), 3);
        QCOMPARE(pages.value("total_pages").toInt(), 4);
        QCOMPARE(pages.value("has_next_page").toBool(), true);
        QCOMPARE(pages.value("has_prev_page").toBool(), true);
    }

    // The empty answer (nothing fetched) keeps its paging; a failed one has none.
    void emptyAndFailedAnswersDiffer()
    {
        // A missing object and an empty object both give an empty answer, with the given page size
        // and a single page.
        for (const std::optional<QJsonObject> &tud : {std::optional<QJsonObject>(), std::optional<QJsonObject>(QJsonObject())}) {
            const QVariantMap empty = TransferHistoryRows::answer(tud, 100, 0);
            QVERIFY(empty.value("transactions").toList().isEmpty());
            QCOMPARE(empty.value("pagination").toMap().value("page_size").toInt(), 100);
            QCOMPARE(empty.value("pagination").toMap().value("total_pages").toInt(), 1);
        }
        // The failure answer holds only rows and usage, with no pagination.
        const QVariantMap failed = TransferHistoryRows::failureAnswer();
        QCOMPARE(failed.keys(), QStringList({"transactions", "usage_data"}));
        // Wrong types in the answer's parts fail the whole answer.
        for (const char *bad : {R"({"items":[1]})", R"({"items":{}})", R"({"usage":[]})", R"({"pagination":{"has_more":"yes"}})",
                                R"({"pagination":{"offset":1.5}})"}) {
            bool threw = false;
            try {
                // answer throws a std::exception-derived error for each of these rather than
                // returning a partial answer.
                TransferHistoryRows::answer(json(bad), 10, 0);
            } catch (const std::exception &) {
                threw = true;
            }
            QVERIFY2(threw, bad);
        }
    }
};

QTEST_GUILESS_MAIN(TransferRulesTest)
#include "transfer_rules_test.moc"
