// Toasts over org.freedesktop.Notifications, against a fake notification
// server on its own connection to a private session bus (the test runs under
// dbus-run-session): what Notify receives, which clicks count, and the
// arguments dropped when a toast closes.
#include "notifications/notification_service_desktop.h"
#include "platform/toast_service.h"

#include "fake_notification_server.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace quorvel;
using namespace receivingtest;

namespace {

// The object path the fake server is exported at; init registers it there and cleanup removes it
// from the same path.
const QString kPath = "/org/freedesktop/Notifications";


// Runs a coroutine task to its end by spinning the event loop. QCoro::connect calls the lambda
// when the task finishes, and qWaitFor processes events until a result is stored. If nothing
// arrives within 10 s, qFatal stops the whole run rather than returning.
template<typename T>
T await(QCoro::Task<T> task)
{
    // The result is held in an optional so that "not finished yet" stays distinct from a finished
    // task whose value is false or empty. For example, initialize() can end with false.
    std::optional<T> result;
    // The lambda writes to result by reference, so this function cannot return before the task
    // ends; qFatal on timeout keeps that rule.
    QCoro::connect(std::move(task), QCoreApplication::instance(), [&](T value) { result = value; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
        qFatal("task did not end");
    return *result;
}

// The body holds <, >, & and a quote so the markup test can check escaping. The default argument
// and each action's argument are JSON strings that activated is expected to hand back unchanged.
Toast textToast()
{
    return Toast{"Text from Ann", "a <b>bold</b> & <img src=\"x\">", R"({"transferId":"t1","quick_open":true})",
                 {{"quick_open", "Open", R"({"transferId":"t1","quick_open":true,"action":"quick_open"})"},
                  {"copy_text", "Copy text", R"({"transferId":"t1","quick_open":true,"action":"copy_text"})"}}};
}

} // namespace

class DBusToastTest : public QObject {
    Q_OBJECT
private:
    // A second, named connection to the session bus, so the fake server owns the notifications
    // name on a connection of its own. It is opened once per test object and reused across init
    // and cleanup.
    QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-server");
    std::unique_ptr<FakeNotificationServer> server;

private slots:
    // Runs before each test function. Each test gets a fresh server, so recorded calls and added
    // capabilities do not carry over from one test to the next.
    void init()
    {
        QVERIFY2(serverBus.isConnected(), "no private session bus (run under dbus-run-session)");
        server = std::make_unique<FakeNotificationServer>(serverBus);
        QVERIFY(serverBus.registerObject(kPath, server.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus.registerService("org.freedesktop.Notifications"));
    }
    // The name and the object are unregistered before the server is destroyed, so the bus is no
    // longer pointing at the object when reset deletes it.
    void cleanup()
    {
        serverBus.unregisterService("org.freedesktop.Notifications");
        serverBus.unregisterObject(kPath);
        server.reset();
    }

    void aToastReachesTheServerWithItsActions()
    {
        // An empty icon path; only the text and actions matter here.
        DBusToastService toasts("Quorvel", "");
        QVERIFY(await(toasts.initialize()));
        QVERIFY(await(toasts.show(textToast())));
        QCOMPARE(server->calls.size(), 1);
        const auto &call = server->calls[0];
        QCOMPARE(call.appName, QString("Quorvel"));
        QCOMPARE(call.summary, QString("Text from Ann"));
        QCOMPARE(call.body, textToast().body); // no markup capability: sent as it is
        // Keys and labels alternate. "default" with an empty label comes first and stands for a
        // click on the body; then each toast action follows in order.
        QCOMPARE(call.actions, QStringList({"default", "", "quick_open", "Open", "copy_text", "Copy text"}));
        // The toast's arguments stay kept until the toast closes.
        QCOMPARE(toasts.keptToasts(), 1);
    }

    // The server reads the icon from a file (it cannot reach the library's
    // resources) and groups toasts by the desktop entry.
    void aToastCarriesTheProgramsIconAndDesktopEntry()
    {
        const QString icon = NotificationServiceDesktop::toastIconPath();
        QVERIFY2(!icon.isEmpty(), "no icon beside the library");
        QCOMPARE(QImage(icon).size(), QSize(108, 108));
        // The third argument is the desktop entry, and it should reach the server as the
        // "desktop-entry" hint.
        DBusToastService toasts("Quorvel", icon, "quorvel");
        QVERIFY(await(toasts.initialize()));
        QVERIFY(await(toasts.show(textToast())));
        QCOMPARE(server->calls.size(), 1);
        QCOMPARE(server->calls[0].icon, icon);
        QCOMPARE(server->calls[0].hints.value("desktop-entry").toString(), QString("quorvel"));
    }

    void aMarkupServerGetsAnEscapedBody()
    {
        // Once the server advertises body-markup, the body must arrive with <, >, & and " turned
        // into entities.
        server->capabilities << "body-markup";
        DBusToastService toasts("Quorvel", "");
        QVERIFY(await(toasts.initialize()));
        QVERIFY(await(toasts.show(textToast())));
        QCOMPARE(server->calls[0].body, QString("a &lt;b&gt;bold&lt;/b&gt; &amp; &lt;img src=&quot;x&quot;&gt;"));
    }

    void onlyClicksOnOurToastsCount_data()
    {
        // idOffset is added to server->nextId. An empty argument means the row expects no
        // activation at all.
        QTest::addColumn<int>("idOffset"); // 0: our toast, else another program's
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("argument");
        QTest::newRow("body") << 0 << "default" << R"({"transferId":"t1","quick_open":true})";
        QTest::newRow("copy_text") << 0 << "copy_text" << R"({"transferId":"t1","quick_open":true,"action":"copy_text"})";
        QTest::newRow("unknown action") << 0 << "other" << "";
        QTest::newRow("another program's id") << 7 << "default" << "";
    }
    void onlyClicksOnOurToastsCount()
    {
        QFETCH(int, idOffset);
        QFETCH(QString, action);
        QFETCH(QString, argument);
        DBusToastService toasts("Quorvel", "");
        QVERIFY(await(toasts.initialize()));
        QVERIFY(await(toasts.show(textToast())));
        QSignalSpy activated(&toasts, &ToastService::activated);
        // ActionInvoked carries the notification id as a uint, followed by the action key.
        server->emitSignal("ActionInvoked", {QVariant::fromValue(uint(server->nextId + idOffset)), action});
        if (argument.isEmpty()) {
            // When no signal is expected there is nothing to wait for, so the test waits a fixed
            // 200 ms; the other branch uses QTRY_COMPARE, which polls until the match.
            QTest::qWait(200);
            QCOMPARE(activated.size(), 0);
        } else {
            QTRY_COMPARE(activated.size(), 1);
            QCOMPARE(activated[0][0].toString(), argument);
        }
    }

    void aClosedToastForgetsItsArguments()
    {
        DBusToastService toasts("Quorvel", "");
        QVERIFY(await(toasts.initialize()));
        QVERIFY(await(toasts.show(textToast())));
        // Reason 2 in the notification spec means the user dismissed the toast.
        server->emitSignal("NotificationClosed", {QVariant::fromValue(server->nextId), QVariant::fromValue(uint(2))});
        QTRY_COMPARE(toasts.keptToasts(), 0);
        QSignalSpy activated(&toasts, &ToastService::activated);
        // The same id and the default action that activate in the "body" row, so silence here
        // comes only from the close.
        server->emitSignal("ActionInvoked", {QVariant::fromValue(server->nextId), QString("default")});
        QTest::qWait(200);
        QCOMPARE(activated.size(), 0);
    }

    void withoutAServerToastsFailQuietly()
    {
        // Dropping the name leaves nothing to answer. init at the end registers it again, so the
        // cleanup the framework runs after this test finds the name to remove.
        cleanup();
        DBusToastService toasts("Quorvel", "");
        QVERIFY(!await(toasts.initialize()));
        QVERIFY(!await(toasts.show(textToast())));
        init();
    }
};

// The GUI-less main creates a QCoreApplication, which await uses as its context object.
QTEST_GUILESS_MAIN(DBusToastTest)
#include "dbus_toast_test.moc"
