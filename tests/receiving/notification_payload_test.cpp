// The notification payload's texts (toast payload, action arguments, legacy
// colon form, key order), the click service's record and its routes, and
// what a toast click does.
#include "notifications/notification_service.h"
#include "notifications/notification_service_desktop.h"
#include "services/notification_click_service.h"
#include "services/ordered_json.h"
#include "utils/clock.h"

#include "hostapi.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;

namespace {

// Records the window steps of a quick open.
class FakeWindow final : public hostapi::WindowController {
public:
    // Steps are appended in call order, so a test can compare the exact sequence of show, focus
    // and restore calls; hide and the setters record nothing.
    QStringList steps;
    void show() override { steps << "show"; }
    void hide() override {}
    void focus() override { steps << "focus"; }
    // Reports the window as visible and never minimized, so a quick open needs no restore step and
    // the expected sequence is only show, then focus.
    bool isVisible() const override { return true; }
    bool isMinimized() const override { return false; }
    void restore() override { steps << "restore"; }
    void setSize(QSize) override {}
    void center() override {}
    void setTitle(const QString &) override {}
    void setPreventClose(bool) override {}
    void setCloseRequestedHandler(std::function<void()>) override {}
    void setFocusChangedHandler(std::function<void(bool)>) override {}
};

// A key with a quote and a brace, a value with an escaped backslash and quote.
const QByteArray kEscapes = "{\"k\\\"}\":\"v}\\\\\\\"{,\",\"n\":true}";

// Used only with payloads that parse; the returned pairs keep the payload's key order, which
// quickOpenRecord then reads.
QList<QPair<QString, QJsonValue>> mapOf(const QString &payload) { return parseTransferPayload(payload).value(); }

} // namespace

class NotificationPayloadTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function. It clears the singleton click service's kept state and sets
    // both delays to zero, so the asynchronous handlers finish within a QTRY wait. It also empties
    // the clipboard, so a copy_text row is judged only on what it wrote.
    void init()
    {
        NotificationClickService::instance().resetForTest();
        NotificationClickService::instance().setSettleDelayForTest(0);
        NotificationServiceDesktop::instance().setActivationDelayForTest(0);
        QGuiApplication::clipboard()->clear();
    }

    // Each row gives raw JSON, the top-level keys in the order they must come back, and the
    // compact text toJson must produce. The escape row checks that a quote and brace inside a key,
    // and an escaped backslash, quote, brace and comma inside a value, neither end the string
    // early nor reorder the keys.
    void theOrderedReaderKeepsEveryLevelsOrder_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QByteArray>("compact");
        QTest::newRow("blanks dropped, order kept") << QByteArray("{ \"z\" : 1,\n \"a\" : [ 1 , 2 ] }")
                                                   << QStringList{"z", "a"} << QByteArray(R"({"z":1,"a":[1,2]})");
        QTest::newRow("nested object keeps its order")
            << QByteArray(R"({"b":{"y":"1","x":" a b "},"a":null})") << QStringList{"b", "a"}
            << QByteArray(R"({"b":{"y":"1","x":" a b "},"a":null})");
        QTest::newRow("escapes and braces inside strings")
            << kEscapes << QStringList{"k\"}", "n"} << kEscapes;
        QTest::newRow("empty object") << QByteArray("{}") << QStringList{} << QByteArray("{}");
    }
    void theOrderedReaderKeepsEveryLevelsOrder()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, keys);
        QFETCH(QByteArray, compact);
        // parse returns something testable as a bool, empty when the text is not one object;
        // QVERIFY checks that before the result is dereferenced.
        const auto object = OrderedJsonObject::parse(text);
        QVERIFY(object);
        QCOMPARE(object->keys(), keys);
        QCOMPARE(object->toJson(), compact);
    }

    // Scalars, arrays, an unclosed brace, trailing text after a complete object and empty input
    // are all refused, so only a whole text that is a single object is read.
    void anythingButAnObjectIsNotRead()
    {
        for (const QByteArray &text : {QByteArray("null"), QByteArray("[]"), QByteArray("{"), QByteArray("{\"a\":1}x"),
                                       QByteArray("")})
            QVERIFY2(!OrderedJsonObject::parse(text), text.constData());
    }

    // Columns are the incoming payload, toastPayload's result, and that result with each action
    // added. For an object, "quick_open":true and then "action" are appended when absent. The
    // texts "null", empty, an array and the legacy colon form pass through every step unchanged.
    void toastTexts_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("quickOpen");
        QTest::addColumn<QString>("copyText");
        QTest::newRow("row without data") << "null" << "null" << "null" << "null";
        QTest::newRow("empty") << "" << "" << "" << "";
        QTest::newRow("order kept, keys appended")
            << R"({"transferId":"t1","kind":"text","textPayload":"hi"})"
            << R"({"transferId":"t1","kind":"text","textPayload":"hi","quick_open":true})"
            << R"({"transferId":"t1","kind":"text","textPayload":"hi","quick_open":true,"action":"quick_open"})"
            << R"({"transferId":"t1","kind":"text","textPayload":"hi","quick_open":true,"action":"copy_text"})";
        // quick_open false becomes true and action "x" is replaced, each at its first position, so
        // a key already present is never moved to the end.
        QTest::newRow("present keys keep their place")
            << R"({"quick_open":false,"action":"x","kind":"file"})" << R"({"quick_open":true,"action":"x","kind":"file"})"
            << R"({"quick_open":true,"action":"quick_open","kind":"file"})"
            << R"({"quick_open":true,"action":"copy_text","kind":"file"})";
        QTest::newRow("array stays") << "[1]" << "[1]" << "[1]" << "[1]";
        QTest::newRow("not JSON stays") << "x:t1:text" << "x:t1:text" << "x:t1:text" << "x:t1:text";
    }
    void toastTexts()
    {
        QFETCH(QString, payload);
        QFETCH(QString, toast);
        QFETCH(QString, quickOpen);
        QFETCH(QString, copyText);
        QCOMPARE(toastPayload(payload), toast);
        // The action is added to the toast payload rather than the raw one, so in the "order kept"
        // row quick_open comes before action.
        QCOMPARE(addActionToPayload(toastPayload(payload), "quick_open"), quickOpen);
        QCOMPARE(addActionToPayload(toastPayload(payload), "copy_text"), copyText);
    }

    // An empty record gives only quick_open, so unset optional fields are left out rather than
    // written as null, while an empty textPayload string is kept. The output follows the record's
    // field order (transferId, textPayload, senderName), not the order in which the fields were
    // assigned.
    void theRecordsMapFormKeepsTheFieldOrder()
    {
        QCOMPARE(toastPayload(NotificationPayload{}), QString(R"({"quick_open":true})"));
        NotificationPayload payload;
        payload.senderName = "Ann";
        payload.transferId = "t1";
        payload.textPayload = "";
        QCOMPARE(toastPayload(payload), QString(R"({"transferId":"t1","textPayload":"","senderName":"Ann","quick_open":true})"));

        // fromMap reads camel-case keys only: transfer_id leaves transferId unset, a null fileName
        // counts as absent and an unknown key like extra is skipped. A key of the wrong JSON type,
        // kind as a number, throws NotificationPayloadError.
        const NotificationPayload read = NotificationPayload::fromMap(
            QJsonObject{{"transfer_id", "t9"}, {"kind", "file"}, {"fileName", QJsonValue::Null}, {"extra", 5}});
        QVERIFY(!read.transferId);
        QCOMPARE(read.kind, std::optional<QString>("file"));
        QVERIFY(!read.fileName);
        QVERIFY_THROWS_EXCEPTION(NotificationPayloadError, NotificationPayload::fromMap(QJsonObject{{"kind", 3}}));
    }

    // The colon form needs at least three parts. The first part is skipped, then id, kind, text
    // and file name follow, and parts past the fifth are dropped. Text is not escaped, so "at
    // 10:30" splits into text "at 10" and file name "30".
    void theLegacyColonForm_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("transferId");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QVariant>("fileName");
        QTest::newRow("two parts") << "a:b" << false << "" << "" << QVariant() << QVariant();
        QTest::newRow("three parts") << "x:t1:file" << true << "t1" << "file" << QVariant() << QVariant();
        QTest::newRow("six parts") << "x:t1:text:hi:f.txt:rest" << true << "t1" << "text" << QVariant("hi") << QVariant("f.txt");
        QTest::newRow("a colon cuts the text") << "x:t1:text:at 10:30" << true << "t1" << "text" << QVariant("at 10")
                                               << QVariant("30");
    }
    void theLegacyColonForm()
    {
        QFETCH(QString, payload);
        QFETCH(bool, readable);
        const auto map = parseTransferPayload(payload);
        QCOMPARE(bool(map), readable);
        if (!map)
            return;
        // The colon form carries no sender, so display_info falls back to "To: Someone".
        const QVariantMap record = NotificationClickService::quickOpenRecord(*map, QDateTime::currentDateTime());
        QTEST(record["id"].toString(), "transferId");
        QTEST(record["kind"].toString(), "kind");
        QFETCH(QVariant, text);
        QFETCH(QVariant, fileName);
        QCOMPARE(record["text_payload"].toString(), text.toString());
        // Compared as QVariants, so an absent file name must come back invalid, not as an empty
        // string.
        QCOMPARE(record["file_name"], fileName);
        QCOMPARE(record["display_info"].toString(), QString("To: Someone"));
    }

    // Type comes from kind, with "Transfer" when kind is missing. Size counts characters, not
    // UTF-8 bytes: "héllo!" is 6. Without text, size is "—" for file, image and link and "0 B"
    // otherwise. Names are split at bars, trimmed, and empty ones dropped. A payload with neither
    // kind nor name lists "1 file". The text row with a sender reads "From:", the file row with a
    // sender "To:".
    void theQuickOpenRecord_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("displayInfo");
        QTest::newRow("file without text, two names")
            << R"({"transferId":"t1","kind":"file","fileName":" a.pdf | b.png ","senderName":"Ann"})" << "File Transfer"
            << "—" << QStringList{"a.pdf", "b.png"} << "To: Ann";
        QTest::newRow("file with text counts the text")
            << R"({"kind":"file","fileName":"a.pdf","textPayload":"héllo!"})" << "File Transfer" << "6 characters"
            << QStringList{"a.pdf"} << "To: Someone";
        QTest::newRow("only separators") << R"({"kind":"image","fileName":"|,\n| "})" << "Image Transfer" << "—"
                                         << QStringList{} << "To: Someone";
        QTest::newRow("text") << R"({"kind":"text","textPayload":"12345","originDeviceId":null,"senderName":"Bo"})"
                              << "Text Message" << "5 characters" << QStringList{"12345"} << "From: Bo";
        QTest::newRow("no kind, no name") << R"({"transferId":"t2"})" << "Transfer" << "0 B" << QStringList{"1 file"}
                                          << "To: Someone";
        QTest::newRow("empty text") << R"({"kind":"text"})" << "Text Message" << "0 B" << QStringList{} << "To: Someone";
        QTest::newRow("link") << R"({"kind":"link","fileName":"x"})" << "Link Transfer" << "—" << QStringList{"x"}
                              << "To: Someone";
    }
    void theQuickOpenRecord()
    {
        QFETCH(QString, payload);
        // A fixed moment with seconds and milliseconds: the date is written day first as
        // 04/03/2026, the time drops seconds as 07:05, and created_at keeps milliseconds as .012.
        const QDateTime at(QDate(2026, 3, 4), QTime(7, 5, 9, 12));
        const QVariantMap record = NotificationClickService::quickOpenRecord(mapOf(payload), at);
        QTEST(record["type"].toString(), "type");
        QTEST(record["size"].toString(), "size");
        QTEST(record["content_lines"].toStringList(), "lines");
        QTEST(record["display_info"].toString(), "displayInfo");
        QCOMPARE(record["status"].toString(), QString("Completed"));
        QCOMPARE(record["date"].toString(), QString("04/03/2026"));
        QCOMPARE(record["time"].toString(), QString("07:05"));
        QCOMPARE(record["created_at"].toString(), QString("2026-03-04T07:05:09.012"));
        // is_text must follow the record's own kind field, true only where kind equals "text".
        QCOMPARE(record["is_text"].toBool(), record["kind"] == "text");
    }

    void aQuickOpenBringsTheWindowThenPublishesAndKeepsTheClick()
    {
        FakeWindow window;
        NotificationClickService &clicks = NotificationClickService::instance();
        clicks.setWindowController(&window);
        QSignalSpy published(&clicks, &NotificationClickService::quickOpen);
        bool done = false;
        // handleQuickOpen returns an awaitable. QCoro::connect runs the lambda when it finishes,
        // and QTRY_VERIFY spins the event loop until then, so the window steps and the emission
        // are complete before the checks.
        QCoro::connect(clicks.handleQuickOpen(R"({"transferId":"t1","kind":"file","quick_open":true})"), this,
                       [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(window.steps, QStringList({"show", "focus"}));
        QCOMPARE(published.size(), 1);
        QCOMPARE(published[0][0].toMap()["id"].toString(), QString("t1"));
        // Kept for the next dashboard, which replays it once.
        clicks.showPendingNotification(this);
        QCOMPARE(published.size(), 2);
        // The second call emits nothing, so showPendingNotification consumes the kept click.
        clicks.showPendingNotification(this);
        QCOMPARE(published.size(), 2);
    }

    void clicksThatLeadNowhere()
    {
        FakeWindow window;
        NotificationClickService &clicks = NotificationClickService::instance();
        clicks.setWindowController(&window);
        QSignalSpy published(&clicks, &NotificationClickService::quickOpen);
        // Each payload is awaited to completion before the next starts, so window steps from
        // different payloads cannot interleave.
        for (const QString &payload : {QString("null"), QString("[]"), QString(R"({"kind":3,"quick_open":true})")}) {
            bool done = false;
            QCoro::connect(clicks.handleQuickOpen(payload), this, [&] { done = true; });
            QTRY_VERIFY(done);
        }
        // Only the object with a number for "kind" reached the window steps.
        QCOMPARE(window.steps, QStringList({"show", "focus"}));
        // A copy_text action sent to the click handler neither publishes a record nor is kept as
        // pending.
        clicks.handleNotificationClick(R"({"action":"copy_text","transferId":"t1"})");
        QCOMPARE(published.size(), 0);
        QVERIFY(!clicks.hasPendingClick());
    }

    // With no click context the legacy click is stored rather than published. After
    // setClickContext, the next click publishes at once; the run ends with only t2 published and
    // nothing pending.
    void aLegacyClickIsKeptUntilAViewIsKnown()
    {
        NotificationClickService &clicks = NotificationClickService::instance();
        QSignalSpy published(&clicks, &NotificationClickService::quickOpen);
        clicks.handleNotificationClick("x:t1:text:hi");
        QCOMPARE(published.size(), 0);
        QVERIFY(clicks.hasPendingClick());
        clicks.setClickContext(this);
        clicks.handleNotificationClick("x:t2:file");
        QCOMPARE(published.size(), 1);
        QCOMPARE(published[0][0].toMap()["id"].toString(), QString("t2"));
        QVERIFY(!clicks.hasPendingClick());
    }

    // Drives the desktop toast response handler end to end. copy_text puts the text on the
    // clipboard verbatim, markup-like characters included, and publishes nothing. A body click or
    // a quick_open action publishes the transfer's record. A numeric kind, "null" and an empty
    // argument do neither.
    void toastClicks_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("opened"); // the published record's id, or empty
        QTest::newRow("copy_text") << R"({"transferId":"t1","kind":"text","textPayload":"a <b>","quick_open":true,"action":"copy_text"})"
                                   << "a <b>" << "";
        QTest::newRow("copy_text without text") << R"({"transferId":"t1","quick_open":true,"action":"copy_text"})" << ""
                                                << "";
        QTest::newRow("body") << R"({"transferId":"t1","kind":"text","textPayload":"x","quick_open":true})" << "" << "t1";
        QTest::newRow("quick_open") << R"({"transferId":"t2","quick_open":true,"action":"quick_open"})" << "" << "t2";
        QTest::newRow("kind a number") << R"({"transferId":"t3","kind":1,"quick_open":true})" << "" << "";
        QTest::newRow("row without data") << "null" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void toastClicks()
    {
        QFETCH(QString, argument);
        NotificationClickService &clicks = NotificationClickService::instance();
        QSignalSpy published(&clicks, &NotificationClickService::quickOpen);
        bool done = false;
        QCoro::connect(NotificationServiceDesktop::instance().handleNotificationResponse(argument), this,
                       [&] { done = true; });
        QTRY_VERIFY(done);
        QTEST(QGuiApplication::clipboard()->text(), "clipboard");
        QFETCH(QString, opened);
        // QTRY_COMPARE keeps waiting in case the emission arrives after the handler's awaitable
        // has finished; for the rows that expect nothing, it confirms the count stays at zero.
        QTRY_COMPARE(published.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(published[0][0].toMap()["id"].toString(), opened);
    }
};

// QTEST_MAIN provides a GUI application object, which the clipboard checks need.
QTEST_MAIN(NotificationPayloadTest)
#include "notification_payload_test.moc"
