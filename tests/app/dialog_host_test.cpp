// The message bar queue and the awaitable dialogs of DialogHost, without a
// view: what comes up in which order, what is updated in place, and what a
// waiting coroutine receives however its dialog ends.
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "shell_test_support.h"
#include "ui/dialog_host.h"

using namespace quorvel;

namespace {

QString currentText()
{
    MessageBar *bar = DialogHost::instance().currentBar();
    return bar ? bar->text() : QStringLiteral("-");
}

// A screen that asks a question and writes the answer into itself.
class AskingScreen : public QObject {
    Q_OBJECT
public:
    QCoro::Task<> confirm(QUrl dialog)
    {
        QPointer<AskingScreen> self(this);
        const DialogAnswer answer = co_await DialogHost::instance().ask(this, dialog, {}, false);
        if (!self)
            co_return;
        ++resumed;
        result = answer;
    }
    int resumed = 0;
    DialogAnswer result;
};

struct Outcome {
    bool done = false;
    DialogAnswer answer;
};

std::shared_ptr<Outcome> awaitAnswer(QUrl dialog)
{
    auto outcome = std::make_shared<Outcome>();
    [](std::shared_ptr<Outcome> outcome, QUrl dialog) -> QCoro::Task<> {
        outcome->answer = co_await DialogHost::instance().ask(nullptr, dialog);
        outcome->done = true;
    }(outcome, dialog);
    return outcome;
}

const QUrl kConfirm(QStringLiteral("qrc:/test/Confirm.qml"));

} // namespace

class DialogHostTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        DialogHost::instance().clearBars();
        DialogHost::instance().closeAllDialogs();
        QTRY_COMPARE(DialogHost::instance().openDialogs(), 0);
    }

    // Each step acts on the queue or checks it at once:
    //   show:TEXT[:ms]  a bar (until removed unless ms is given)
    //   replace:TEXT    a bar that takes the place of the one on screen
    //   progress:ID:FRACTION:TEXT  a progress bar, updated in place by its id
    //   hide / remove   hideCurrent() / removeCurrent()
    //   now:TEXT        the bar on screen now ("-": none); closing:TEXT the same, closing
    //   settle          wait until nothing is shown or waiting
    // `shown` is every bar that came up, in order.
    void queue_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("three bars one after the other")
            << QStringList{"show:A:30", "show:B:30", "show:C:30", "now:A", "settle"} << QStringList{"A", "B", "C"};
        QTest::newRow("a replace skips the wait")
            << QStringList{"show:A", "show:B", "replace:C", "now:C", "remove", "now:B", "remove", "now:-"}
            << QStringList{"A", "C", "B"};
        QTest::newRow("a replace with nothing shown")
            << QStringList{"replace:A", "now:A", "remove"} << QStringList{"A"};
        QTest::newRow("progress updated by id, also while waiting")
            << QStringList{"show:A", "progress:dl:-1:Downloading", "progress:dl:0.5:Half", "now:A", "remove",
                           "now:Half", "progress:dl:0.75:Most", "now:Most", "remove", "now:-"}
            << QStringList{"A", "Half"};
        QTest::newRow("hideCurrent animates, removeCurrent does not")
            << QStringList{"show:A", "show:B", "show:C", "hide", "closing:A", "settle-one", "now:B", "remove", "now:C",
                           "remove", "now:-"}
            << QStringList{"A", "B", "C"};
        QTest::newRow("an id that is closing starts a new bar")
            << QStringList{"progress:dl:0.2:One", "hide", "progress:dl:0.4:Two", "closing:One", "settle-one", "now:Two",
                           "remove"}
            << QStringList{"One", "Two"};
    }

    void queue()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        DialogHost &host = DialogHost::instance();
        QStringList seen;
        QMetaObject::Connection watch = connect(&host, &DialogHost::currentBarChanged, this, [&] {
            if (host.currentBar())
                seen << host.currentBar()->text();
        });
        const auto unwatch = qScopeGuard([watch] { disconnect(watch); });
        for (const QString &step : steps) {
            const QStringList part = step.split(QLatin1Char(':'));
            const QString op = part.at(0);
            if (op == QLatin1String("show")) {
                const int ms = part.size() > 2 ? part.at(2).toInt() : DialogHost::kUntilRemoved;
                host.showBar({.text = part.at(1), .durationMs = ms});
            } else if (op == QLatin1String("replace")) {
                host.showBar({.text = part.at(1), .durationMs = DialogHost::kUntilRemoved, .replace = true});
            } else if (op == QLatin1String("progress")) {
                MessageBar *bar = host.showBar({.text = part.at(3),
                                                .kind = DialogHost::Progress,
                                                .durationMs = DialogHost::kUntilRemoved,
                                                .progress = part.at(2).toDouble(),
                                                .id = part.at(1)});
                QCOMPARE(bar->text(), part.at(3));
                QCOMPARE(bar->progress(), part.at(2).toDouble() < 0 ? -1.0 : part.at(2).toDouble());
                QCOMPARE(host.findBar(part.at(1)), bar);
            } else if (op == QLatin1String("hide")) {
                host.hideCurrent();
            } else if (op == QLatin1String("remove")) {
                host.removeCurrent();
            } else if (op == QLatin1String("now")) {
                QCOMPARE(currentText(), part.at(1));
                if (host.currentBar())
                    QVERIFY(!host.currentBar()->closing());
            } else if (op == QLatin1String("closing")) {
                QCOMPARE(currentText(), part.at(1));
                QVERIFY(host.currentBar()->closing());
            } else if (op == QLatin1String("settle-one")) {
                QPointer<MessageBar> closing = host.currentBar();
                QTRY_VERIFY(host.currentBar() != closing.data() || !closing);
            } else if (op == QLatin1String("settle")) {
                QTRY_VERIFY(!host.currentBar() && host.waitingBars() == 0);
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
        QCOMPARE(seen, shown);
    }

    // The bar belongs to the window: it outlives the page that asked for it,
    // and its action does not reach into that page once it is gone.
    void barOutlivesItsPage()
    {
        DialogHost &host = DialogHost::instance();
        host.showBar({.text = QStringLiteral("first"), .durationMs = DialogHost::kUntilRemoved});
        int actionRuns = 0;
        auto page = std::make_unique<QObject>();
        QPointer<MessageBar> bar = host.showBar({.text = QStringLiteral("saved"),
                                                 .kind = DialogHost::Success,
                                                 .secondLine = QStringLiteral("report.pdf"),
                                                 .durationMs = DialogHost::kUntilRemoved,
                                                 .actionLabel = QStringLiteral("Show in Folder"),
                                                 .action = [&actionRuns] { ++actionRuns; },
                                                 .actionContext = page.get()});
        page.reset();
        host.removeCurrent();
        QCOMPARE(host.currentBar(), bar.data());
        QCOMPARE(bar->secondLine(), QStringLiteral("report.pdf"));
        bar->triggerAction();
        QCOMPARE(actionRuns, 0);
        QVERIFY(bar->closing());
        QTRY_VERIFY(!bar);

        // With its context alive the action runs once and the bar goes.
        auto context = std::make_unique<QObject>();
        QPointer<MessageBar> second = host.showBar({.text = QStringLiteral("again"),
                                                    .durationMs = DialogHost::kUntilRemoved,
                                                    .actionLabel = QStringLiteral("Undo"),
                                                    .action = [&actionRuns] { ++actionRuns; },
                                                    .actionContext = context.get()});
        second->triggerAction();
        second->triggerAction();
        QCOMPARE(actionRuns, 1);
        QTRY_VERIFY(!second);
    }

    // A handle ends exactly its own bar, whether shown or still waiting.
    void handleEndsItsOwnBar()
    {
        DialogHost &host = DialogHost::instance();
        QPointer<MessageBar> first = host.showBar({.text = QStringLiteral("a"), .durationMs = DialogHost::kUntilRemoved});
        QPointer<MessageBar> second = host.showBar({.text = QStringLiteral("b"), .durationMs = DialogHost::kUntilRemoved});
        QPointer<MessageBar> third = host.showBar({.text = QStringLiteral("c"), .durationMs = DialogHost::kUntilRemoved});
        second->remove();
        QCOMPARE(host.waitingBars(), 1);
        QCOMPARE(host.currentBar(), first.data());
        first->remove();
        QCOMPARE(host.currentBar(), third.data());
        QTRY_VERIFY(!first && !second);
    }

    // What a QML page passes reaches the bar; an action is answered
    // through the bar's signal.
    void barFromQml()
    {
        DialogHost &host = DialogHost::instance();
        QPointer<MessageBar> bar = host.showBarFrom({{"text", "Saved"},
                                                     {"kind", int(DialogHost::Success)},
                                                     {"secondLine", "a.txt"},
                                                     {"durationMs", DialogHost::kMediumMs},
                                                     {"icon", "check_circle"},
                                                     {"floating", true},
                                                     {"color", "#166534"},
                                                     {"actionLabel", "Show in Folder"}});
        QCOMPARE(host.currentBar(), bar.data());
        QCOMPARE(bar->kind(), int(DialogHost::Success));
        QCOMPARE(bar->secondLine(), QStringLiteral("a.txt"));
        QCOMPARE(bar->durationMs(), DialogHost::kMediumMs);
        QCOMPARE(bar->icon(), QStringLiteral("check_circle"));
        QVERIFY(bar->floating());
        QCOMPARE(bar->color(), QColor(0x16, 0x65, 0x34));
        QCOMPARE(bar->actionLabel(), QStringLiteral("Show in Folder"));
        QVERIFY(bar->progress() < 0);
        QSignalSpy action(bar.data(), &MessageBar::actionTriggered);
        bar->triggerAction();
        QCOMPARE(action.count(), 1);

        // Defaults: plain, 4 s; a replace comes up at once.
        MessageBar *plain = host.showBarFrom({{"text", "Copied"}, {"replace", true}});
        QCOMPARE(host.currentBar(), plain);
        QCOMPARE(plain->kind(), int(DialogHost::Plain));
        QCOMPARE(plain->durationMs(), DialogHost::kDefaultMs);
        QVERIFY(!plain->color().isValid());
    }

    void dialogAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answered");
        QTest::newRow("answered") << "answer" << true;
        QTest::newRow("closed") << "close" << false;
        QTest::newRow("window closed") << "closeAll" << false;
        QTest::newRow("signed out") << "signOut" << false;
    }

    void dialogAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, answered);
        test::FakeBackend backend;
        DialogHost &host = DialogHost::instance();
        host.followSession(&backend);
        QSignalSpy requested(&host, &DialogHost::dialogRequested);
        QSignalSpy closeRequested(&host, &DialogHost::dialogCloseRequested);
        auto outcome = awaitAnswer(kConfirm);
        QCOMPARE(requested.count(), 1);
        QCOMPARE(host.shownDialog(), kConfirm);
        QVERIFY(!outcome->done);
        if (how == QLatin1String("answer"))
            QVERIFY(host.answerShownDialog(QStringLiteral("yes")));
        else if (how == QLatin1String("close"))
            QVERIFY(host.closeShownDialog());
        else if (how == QLatin1String("closeAll"))
            host.closeAllDialogs();
        else
            backend.emitEvent(AuthEventKind::SignedOut);
        // The view is told to close it; the caller hears on a later turn.
        QCOMPARE(closeRequested.count(), 1);
        QCOMPARE(closeRequested.first().at(0).toInt(), requested.first().at(0).toInt());
        QVERIFY(!outcome->done);
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->answer.has_value(), answered);
        if (answered)
            QCOMPARE(outcome->answer->toString(), QStringLiteral("yes"));
        QCOMPARE(host.openDialogs(), 0);
        host.followSession(nullptr);
    }

    // The view reports the answer by id; a later report of the same dialog
    // (its closing after the answer) changes nothing.
    void viewReportsById()
    {
        DialogHost &host = DialogHost::instance();
        QSignalSpy requested(&host, &DialogHost::dialogRequested);
        auto first = awaitAnswer(kConfirm);
        auto second = awaitAnswer(QUrl(QStringLiteral("qrc:/test/Other.qml")));
        const int firstId = requested.at(0).at(0).toInt();
        host.dialogFinished(firstId, true, 7);
        host.dialogFinished(firstId, false);
        QTRY_VERIFY(first->done);
        QCOMPARE(first->answer, DialogAnswer(7));
        QVERIFY(!second->done);
        QCOMPARE(host.shownDialog(), QUrl(QStringLiteral("qrc:/test/Other.qml")));
        host.closeShownDialog();
        QTRY_VERIFY(second->done);
        QVERIFY(!second->answer);
    }

    // The caller goes while its dialog is open: the dialog closes, and the
    // coroutine resumes later, outside the destructor, and sees that it is
    // gone (the sanitizer build checks that nothing freed is touched).
    void callerDestroyedWhileWaiting()
    {
        DialogHost &host = DialogHost::instance();
        QSignalSpy closeRequested(&host, &DialogHost::dialogCloseRequested);
        auto *screen = new AskingScreen;
        screen->confirm(kConfirm);
        QCOMPARE(host.openDialogs(), 1);
        delete screen;
        QCOMPARE(closeRequested.count(), 1);
        QCOMPARE(host.openDialogs(), 0);
        QTest::qWait(20);
        // An answer that comes after is for nobody.
        QVERIFY(!host.answerShownDialog(1));

        // The same screen alive gets its answer.
        AskingScreen alive;
        alive.confirm(kConfirm);
        host.answerShownDialog(true);
        QTRY_COMPARE(alive.resumed, 1);
        QCOMPARE(alive.result, DialogAnswer(true));
    }
};

QTEST_MAIN(DialogHostTest)
#include "dialog_host_test.moc"
