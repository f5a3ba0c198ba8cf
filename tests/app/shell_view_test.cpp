// The library's start-up and root view in a real window, with a stand-in
// for the host: routes as the user sees them, the hidden start, the share
// hand-over from the host's channel, and the error view.
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "quick_items.h"

#include <qcoro/qcorotask.h>

#include "app_environment.h"
#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "shell_test_support.h"
#include "startup.h"
#include "quorvel_app.h"
#include "services/update_service.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "ui/screens/dashboard_screen.h"
#include "ui/screens/splash_screen.h"
#include "utils/screen_timers.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

using quorvel::test::findItem;

// Searches depth-first from the window's content item for a StackView and returns its current
// item, or null when none is found; a std::function is used so the lambda can call itself.
QQuickItem *currentPage(QQuickWindow *window)
{
    // The StackView's current item is the page on top.
    std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *item) -> QQuickItem * {
        // The first StackView met ends the search, even when its current item is null; its
        // siblings are not searched.
        if (item->inherits("QQuickStackView"))
            return qvariant_cast<QQuickItem *>(item->property("currentItem"));
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = find(child))
                return found;
        return nullptr;
    };
    return find(window->contentItem());
}

// An empty name when no page is shown keeps QTRY_COMPARE retrying instead of failing on a null
// page.
QString currentPageName(QQuickWindow *window)
{
    QQuickItem *page = currentPage(window);
    return page ? page->objectName() : QString();
}

// An environment whose root view always throws, used to drive start-up into its error view.
class FailingRootEnvironment final : public AppEnvironment {
public:
    using AppEnvironment::AppEnvironment;
    void startRootView() override { throw std::runtime_error("the root view broke"); }
};

} // namespace

class ShellViewTest : public QObject {
    Q_OBJECT

private slots:
    // backend_ lives as long as the test object, so its fields carry over from one test function
    // to the next; each test starts with in-memory preferences and a reset navigator.
    void init()
    {
        PreferenceStore::setApp(std::make_shared<MemoryPreferenceStore>());
        Navigator::instance().reset();
        // Nobody signed in, and no keychain or network reached from here.
        Shell::setBackend(&backend_);
        // No share-intent service unless a test installs one.
        Shell::setShareIntent(nullptr);
    }

    // The backend is unset after each test so none of them reaches a backend from a finished test.
    void cleanup() { Shell::setBackend(nullptr); }

    void signedOutStartGoesFromSplashToLogin()
    {
        FakeHost host;
        AppEnvironment env(&host.context);
        runStartup({}, env);
        QTRY_COMPARE(currentPageName(host.window.get()), QStringLiteral("splashScreen"));
        QCOMPARE(Navigator::instance().currentRoute(), QStringLiteral("/"));
        // Shown exactly once, not again when the route changes.
        QTRY_COMPARE(host.controller->timesShown, 1);
        QCOMPARE(host.controller->title, QStringLiteral("Quorvel"));
        QVERIFY(host.controller->calls.contains(QStringLiteral("size 1280x800")));
        // Closing is intercepted, so the close handler decides what happens.
        QVERIFY(host.controller->preventClose);
        // The host's channel answers "no share": the gate follows after 1.5 s,
        // and without a session it sends the user to sign in.
        QTRY_COMPARE_WITH_TIMEOUT(Navigator::instance().currentRoute(), QStringLiteral("/login"), 4000);
        QTRY_COMPARE(currentPageName(host.window.get()), QStringLiteral("loginScreen"));

        // Closing only hides the window.
        QVERIFY(host.controller->onClose);
        // Calling the stored handler stands in for the user closing the window.
        host.controller->onClose();
        QVERIFY(!host.window->isVisible());
    }

    void minimizedStartNeverShowsTheWindow()
    {
        FakeHost host;
        AppEnvironment env(&host.context);
        runStartup({QStringLiteral("--minimized")}, env);
        QTRY_COMPARE(currentPageName(host.window.get()), QStringLiteral("splashScreen"));
        QTRY_COMPARE_WITH_TIMEOUT(Navigator::instance().currentRoute(), QStringLiteral("/login"), 4000);
        // A plain comparison suffices here because the route has already reached the login page,
        // so start-up is past the point where it would have shown the window.
        QCOMPARE(host.controller->timesShown, 0);
        QVERIFY(!host.window->isVisible());
    }

    void startWithAShareOpensQuickShareOverTheGate()
    {
        FakeHost host;
        // Host-side answers for a pending share: two files and a source app, with no shared text.
        host.messenger->answers.insert(QStringLiteral("hasShareData"), codec::Value(true));
        host.messenger->answers.insert(QStringLiteral("getSharedText"), codec::Value());
        host.messenger->answers.insert(QStringLiteral("getSharedFiles"),
                                       codec::Value(codec::List{codec::Value("/tmp/one.txt"), codec::Value("/tmp/two.txt")}));
        host.messenger->answers.insert(QStringLiteral("getSourceApp"), codec::Value("Windows App"));
        AppEnvironment env(&host.context);
        // No wait on the splash when a share is waiting: with the wait made
        // a minute long, only a start that skips it reaches the share in time.
        SplashController::setDelayMs(60'000);
        // The guard restores the default delay even when a check below fails and returns early.
        auto restoreDelay = qScopeGuard([] { SplashController::setDelayMs(SplashController::kDelayMs); });
        runStartup({}, env);
        // The route stack must end with quick-share on top of the gate.
        QTRY_COMPARE_WITH_TIMEOUT(Navigator::instance().routeStack(),
                                  (QStringList{QStringLiteral("/auth"), QStringLiteral("/quick-share")}), 20000);
        QTRY_COMPARE(currentPageName(host.window.get()), QStringLiteral("quickShareScreen"));
        QQuickItem *page = currentPage(host.window.get());
        // The page's files come straight from the getSharedFiles answer, in order.
        QCOMPARE(page->property("files").toStringList(), (QStringList{QStringLiteral("/tmp/one.txt"), QStringLiteral("/tmp/two.txt")}));
        QCOMPARE(page->property("sourceApp").toString(), QStringLiteral("Windows App"));
        // The gate stays below and routes nowhere.
        QTest::qWait(700);
        QCOMPARE(Navigator::instance().currentRoute(), QStringLiteral("/quick-share"));
    }

    // Three notifications 50 ms apart hand over once, 200 ms after the last.
    // The quiet time runs on timers the test moves, so a slow machine can
    // neither stretch the burst apart nor run it out early.
    void burstOfShareNotificationsHandsOverOnce()
    {
        FakeHost host;
        FakeShareIntent share;
        Shell::setShareIntent(&share);
        auto restore = qScopeGuard([] { Shell::setShareIntent(nullptr); });
        AppEnvironment env(&host.context);
        runStartup({}, env);
        // Start-up must be finished before the timers are replaced: the navigator is ready, the
        // library has registered on the share channel, and routing has reached login.
        QTRY_VERIFY(Navigator::instance().isReady());
        QTRY_VERIFY(host.messenger->libraryHandler);
        QTRY_COMPARE_WITH_TIMEOUT(Navigator::instance().currentRoute(), QStringLiteral("/login"), 10000);
        ManualScreenTimers timers;
        // The baseline allows for any hand-over start-up made on its own.
        const int before = share.handled;
        // Notifications arrive at 0, 50 and 100 ms; with a 200 ms quiet time, the hand-over is due
        // at 300 ms, and one millisecond short of that nothing may have happened.
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                timers.advance(50);
            host.messenger->notifyNewShareData();
        }
        timers.advance(ShareChannelListener::kDebounceMs - 1);
        QCOMPARE(share.handled, before);
        timers.advance(1);
        QCOMPARE(share.handled, before + 1);
        // Another second with no notifications must not produce a second hand-over.
        timers.advance(1000);
        QCOMPARE(share.handled, before + 1);
    }

    void failingStepReplacesTheApplicationByTheErrorView()
    {
        FakeHost host;
        RecordingCrashReporter crash;
        FailingRootEnvironment env(&host.context);
        runStartup({}, env);
        // Waits until start-up has swapped the failed root view for the fallback view.
        QTRY_VERIFY(env.fallbackView());
        QCOMPARE(host.controller->title, QStringLiteral("Quorvel Desktop"));
        auto *title = env.fallbackView()->findChild<QQuickItem *>(QStringLiteral("fallbackTitle"));
        auto *heading = env.fallbackView()->findChild<QQuickItem *>(QStringLiteral("fallbackHeading"));
        auto *message = env.fallbackView()->findChild<QQuickItem *>(QStringLiteral("fallbackMessage"));
        QVERIFY(title && heading && message);
        // The title is compared with its localized text, so the check holds in any locale.
        QCOMPARE(title->property("text").toString(), Localization::instance().tr(QStringLiteral("client_custom.widgets.error_fallback")));
        QCOMPARE(heading->property("text").toString(), QStringLiteral("Quorvel Initialization Error"));
        // The message is "Error: " followed by the thrown exception's text.
        QCOMPARE(message->property("text").toString(), QStringLiteral("Error: the root view broke"));
        // The window options were handed over before the failure: still shown.
        QTRY_COMPARE(host.controller->timesShown, 1);
        // No route was ever pushed, because the root view never started.
        QVERIFY(Navigator::instance().currentRoute().isEmpty());
    }

    void messageBarAndDialogs_data()
    {
        // One row per message kind, each with the background colour its bar must have.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("color");
        QTest::newRow("plain") << int(DialogHost::Plain) << QColor(0x32, 0x32, 0x32);
        QTest::newRow("info blue") << int(DialogHost::Info) << QColor(0x15, 0x65, 0xC0);
        QTest::newRow("failure red") << int(DialogHost::Error) << QColor(0xC6, 0x28, 0x28);
        QTest::newRow("success green") << int(DialogHost::Success) << QColor(0x2E, 0x7D, 0x32);
        QTest::newRow("missing input orange") << int(DialogHost::Warning) << QColor(0xEF, 0x6C, 0x00);
        QTest::newRow("progress") << int(DialogHost::Progress) << QColor(0x1E, 0x29, 0x3B);
    }

    void messageBarAndDialogs()
    {
        QFETCH(int, kind);
        QFETCH(QColor, color);
        FakeHost host;
        AppEnvironment env(&host.context);
        runStartup({}, env);
        // The root item must exist before the message bar can be looked up inside it.
        QTRY_VERIFY(env.app() && env.app()->rootItem());
        QObject *bar = env.app()->rootItem()->findChild<QObject *>(QStringLiteral("messageBar"));
        QVERIFY(bar);
        // Text from elsewhere is never read as markup.
        DialogHost::instance().showBar({.text = QStringLiteral("Exception: <b>upload</b> failed"),
                                        .kind = DialogHost::MessageKind(kind),
                                        .secondLine = QStringLiteral("<i>a.txt</i>")});
        QTRY_VERIFY(bar->property("opened").toBool());
        QQuickItem *text = findItem(host.window->contentItem(), QStringLiteral("messageBarText"));
        QQuickItem *second = findItem(host.window->contentItem(), QStringLiteral("messageBarSecondLine"));
        QVERIFY(text && second);
        // The text passes through unchanged and in plain-text format, so its tags are shown
        // literally instead of being rendered.
        QCOMPARE(text->property("text").toString(), QStringLiteral("Exception: <b>upload</b> failed"));
        QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(second->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(bar->property("backgroundColor").value<QColor>(), color);
        // The next bar in a narrower, lower window: its whole height, at the bottom.
        DialogHost::instance().clearBars();
        // The bar must be hidden before the resize so the next bar is laid out in the new window
        // size.
        QTRY_VERIFY(!bar->property("visible").toBool());
        host.window->resize(420, 600);
        DialogHost::instance().showBar({.text = QStringLiteral("next"), .kind = DialogHost::MessageKind(kind)});
        QTRY_VERIFY(bar->property("opened").toBool());
        // The bar's bottom edge sits at the window's new height of 600.
        QTRY_COMPARE(bar->property("y").toReal() + bar->property("height").toReal(), 600.0);
        // The bar is at least 48 high even for a single short line.
        QVERIFY(bar->property("height").toReal() >= 48);
        DialogHost::instance().clearBars();
        QTRY_VERIFY(!bar->property("visible").toBool());

        // A dialog that a click outside must not close, closed from inside.
        QTemporaryDir dir;
        // The probe dialog's QML is written to a temporary directory and loaded from that file.
        const QString file = dir.filePath(QStringLiteral("Probe.qml"));
        QFile qml(file);
        QVERIFY(qml.open(QIODevice::WriteOnly));
        // It asks for a bar from QML as it opens.
        qml.write("import QtQuick\nimport Quorvel\nItem { objectName: \"probe\"; signal closeRequested(); implicitWidth: 100; implicitHeight: 50\n"
                  "  Component.onCompleted: DialogHost.showBarFrom({ text: \"from a dialog\", kind: DialogHost.Info,\n"
                  "                                               durationMs: DialogHost.UntilRemoved }) }\n");
        qml.close();
        // Opened with false as its third argument; the checks below expect it to be modal and not
        // to close on its own.
        DialogHost::instance().openDialog(QUrl::fromLocalFile(file), {}, false);
        // The bar requested in the probe's Component.onCompleted appears once the dialog loads.
        QTRY_VERIFY(DialogHost::instance().currentBar());
        QCOMPARE(DialogHost::instance().currentBar()->text(), QStringLiteral("from a dialog"));
        QCOMPARE(DialogHost::instance().currentBar()->kind(), int(DialogHost::Info));
        QCOMPARE(DialogHost::instance().currentBar()->durationMs(), int(DialogHost::kUntilRemoved));
        // Cleared so the until-removed bar does not outlast this test.
        DialogHost::instance().clearBars();
        QQuickItem *probe = nullptr;
        QTRY_VERIFY((probe = findItem(host.window->contentItem(), QStringLiteral("probe"))) != nullptr);
        // Walks up the parents to the popup that frames the probe.
        QObject *dialog = probe->parent();
        while (dialog && !dialog->inherits("QQuickPopup"))
            dialog = dialog->parent();
        QVERIFY(dialog);
        QVERIFY(dialog->property("modal").toBool());
        QCOMPARE(dialog->property("closePolicy").toInt(), 0); // Popup.NoAutoClose
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The QPointer becomes null only when the popup is deleted, so this proves deletion and
        // not just hiding.
        QPointer<QObject> gone(dialog);
        QMetaObject::invokeMethod(probe, "closeRequested");
        QTRY_VERIFY(!gone);
        // No dialog is left open after the probe asks to close.
        QCOMPARE(DialogHost::instance().openDialogs(), 0);
    }

    // A coroutine awaits a dialog of the view: the answer the dialog gives,
    // nothing on Escape (dismissible only), and the whole dialog laid out
    // right to left in Arabic.
    void awaitedDialogInTheView_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<QVariant>("answer"); // invalid: no answer
        QTest::newRow("answered") << "answer" << false << QVariant(QStringLiteral("delete"));
        QTest::newRow("escape") << "escape" << true << QVariant();
        // Escape is ignored on a dialog that must be answered; the answer given afterwards, 3, is
        // the one returned.
        QTest::newRow("escape on a dialog that must be answered") << "escape-then-answer" << false << QVariant(3);
        // Hiding the window ends the await with no answer.
        QTest::newRow("window hidden") << "hide" << false << QVariant();
    }

    void awaitedDialogInTheView()
    {
        QFETCH(QString, how);
        QFETCH(bool, dismissible);
        QFETCH(QVariant, answer);
        FakeHost host;
        AppEnvironment env(&host.context);
        runStartup({}, env);
        QTRY_VERIFY(env.app() && env.app()->rootItem());
        Localization::instance().setLocale(QStringLiteral("ar"));
        // The guard switches back to English after the test, even when a check fails.
        const auto english = qScopeGuard([] { Localization::instance().setLocale(QStringLiteral("en")); });
        host.window->show();
        host.window->requestActivate();
        // The window must be active for the Escape key click to reach it.
        QVERIFY(QTest::qWaitForWindowActive(host.window.get()));

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Ask.qml"));
        QFile qml(file);
        QVERIFY(qml.open(QIODevice::WriteOnly));
        qml.write("import QtQuick\n"
                  "Item { objectName: \"ask\"; signal answered(var value); implicitWidth: 200; implicitHeight: 50\n"
                  "  Rectangle { objectName: \"leading\"; anchors.left: parent.left; width: 20; height: 20 } }\n");
        qml.close();
        // The outer optional stays empty until the coroutine finishes; the inner one holds the
        // dialog's answer, if any.
        auto result = std::make_shared<std::optional<DialogAnswer>>();
        // An immediately called coroutine lambda; its inputs are parameters, not captures, so they
        // live in the coroutine frame after the lambda temporary is gone.
        [](std::shared_ptr<std::optional<DialogAnswer>> result, QUrl url, bool dismissible) -> QCoro::Task<> {
            *result = co_await DialogHost::instance().ask(nullptr, url, {}, dismissible);
        }(result, QUrl::fromLocalFile(file), dismissible);
        QQuickItem *ask = nullptr;
        QTRY_VERIFY((ask = findItem(host.window->contentItem(), QStringLiteral("ask"))) != nullptr);
        QQuickItem *leading = findItem(ask, QStringLiteral("leading"));
        // With the dialog 200 wide, the mirrored 20-wide square should sit at x = 180.
        QTRY_COMPARE(leading->x(), ask->width() - 20); // anchored left, mirrored to the right
        QObject *frame = ask->parent();
        while (frame && !frame->inherits("QQuickPopup"))
            frame = frame->parent();
        QVERIFY(frame);
        QVERIFY(frame->property("mirrored").toBool()); // the frame itself, not only its content

        if (how == QLatin1String("answer")) {
            QMetaObject::invokeMethod(ask, "answered", Q_ARG(QVariant, answer));
        } else if (how.startsWith(QLatin1String("escape"))) {
            QTest::keyClick(host.window.get(), Qt::Key_Escape);
            if (how == QLatin1String("escape-then-answer")) {
                // After 50 ms the Escape must have produced no result, and the dialog must still
                // be on screen.
                QTest::qWait(50);
                QVERIFY(!result->has_value());
                QVERIFY(findItem(host.window->contentItem(), QStringLiteral("ask")));
                QMetaObject::invokeMethod(ask, "answered", Q_ARG(QVariant, answer));
            }
        } else {
            host.window->hide();
        }
        QTRY_VERIFY(result->has_value());
        // The outer optional is now set, and the inner one holds a value exactly when the row
        // supplies an answer.
        QCOMPARE(result->value().has_value(), answer.isValid());
        if (answer.isValid())
            QCOMPARE(*result->value(), answer);
        // The dialog is removed from the view in every case, answered or not.
        QTRY_VERIFY(!findItem(host.window->contentItem(), QStringLiteral("ask")));
    }

    // The update dialog is opened once per run: hiding the window or the
    // session ending must not leave the program usable without it, while a
    // dialog beside it still closes.
    void theUpdateDialogStaysThroughHidingAndSignOut()
    {
        FakeHost host;
        AppEnvironment env(&host.context);
        runStartup({}, env);
        QTRY_VERIFY(env.app() && env.app()->rootItem());
        host.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        showUpdateOffers();
        UpdateService::instance().showUpdateDialog(QStringLiteral("9.9.9"), QStringLiteral("https://example.com/q.exe"), {});
        QTRY_VERIFY(findItem(host.window->contentItem(), QStringLiteral("updateDialog")));
        DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/HowToUseDialog.qml")));
        // The update dialog and a second dialog are open together.
        QCOMPARE(DialogHost::instance().openDialogs(), 2);

        host.window->hide();
        // Hiding the window closes the second dialog and leaves only the update dialog.
        QCOMPARE(DialogHost::instance().openDialogs(), 1);
        backend_.emitEvent(AuthEventKind::SignedOut);
        // Ending the session leaves the update dialog open as well.
        QCOMPARE(DialogHost::instance().openDialogs(), 1);
        host.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        // After the window is shown again, the dialog on display is the update dialog.
        QCOMPARE(DialogHost::instance().shownDialog(), QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/UpdateDialog.qml")));
        QQuickItem *dialog = findItem(host.window->contentItem(), QStringLiteral("updateDialog"));
        QVERIFY(dialog && dialog->isVisible());
        // DialogHost is a singleton, so its dialogs are closed here to keep them out of later
        // tests.
        DialogHost::instance().closeAllDialogs();
    }

private:
    // One backend shared by every test and installed in init.
    FakeBackend backend_;
};

// Creates the application object and runs each private slot as a test, calling init before each
// one and cleanup after it.
QTEST_MAIN(ShellViewTest)
#include "shell_view_test.moc"
