// The send page, its dialogs and the quick-share screen load without a QML warning in both width
// bands and both themes, and the page's drop target takes a file
// manager's drop.
#include "providers/theme_provider.h"
#include "services/send_job.h"
#include "ui/screens/send_screen.h"

#include <QFile>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "quick_items.h"
#ifdef QUORVEL_WITH_STAND_IN
#include "sending_fixture.h"
#include "ui/account_support.h"
#endif

using namespace quorvel;
using quorvel::test::findItem;

namespace {

// Holds everything one loaded QML view needs. Members are destroyed in reverse order, so the
// created object goes first, then the window, then the engine it was made with.
struct View {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QStringList warnings;

    // Adds the qrc import path, records every engine warning, and loads the file from under
    // qrc:/Quorvel/ui/. If the component is not ready it logs the error string and returns null.
    // Otherwise it creates the object with its initial properties, parents it to the window's
    // content item at width by 820, and shows the window.
    QQuickItem *load(const QString &file, const QVariantMap &properties, int width)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The handler is connected before the component is built, so warnings raised while
        // compiling are also collected.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &w) {
            for (const QQmlError &e : w)
                warnings << e.toString();
        });
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/") + file));
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return nullptr;
        }
        window.resize(width, 820);
        // Initial properties are set during creation, before the object completes, so bindings
        // that read them see the values from the start.
        object.reset(component.createWithInitialProperties(properties));
        // A root that is not a QQuickItem gives null here, and the caller's check fails.
        auto *item = qobject_cast<QQuickItem *>(object.get());
        if (item) {
            item->setParentItem(window.contentItem());
            item->setSize(QSizeF(width, 820));
        }
        window.show();
        return item;
    }
};

} // namespace

class SendViewsTest : public QObject {
    Q_OBJECT
private slots:
    // Puts the theme back to light after every test function, so a dark row does not carry over
    // into the next one.
    void cleanup() { ThemeProvider::instance().setThemeMode(ThemeProvider::Light); }

    // Four files × two widths × two themes makes 16 rows, named like "screens/SendScreen.qml 560
    // dark".
    void viewsLoad_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        for (const char *file : {"screens/SendScreen.qml", "widgets/UploadDialog.qml", "widgets/SendConfirmationDialog.qml",
                                 "screens/QuickShareScreen.qml"}) {
            // 1280 and 560 fall into the two width bands.
            for (const int width : {1280, 560}) {
                for (const bool dark : {false, true})
                    QTest::newRow(qPrintable(QString("%1 %2 %3").arg(file).arg(width).arg(dark ? "dark" : "light")))
                        << QString(file) << width << dark;
            }
        }
    }
    void viewsLoad()
    {
        QFETCH(QString, file);
        QFETCH(int, width);
        QFETCH(bool, dark);
        // The theme is set before loading, so the view's first bindings already see it.
        ThemeProvider::instance().setThemeMode(dark ? ThemeProvider::Dark : ThemeProvider::Light);
        QVariantMap properties;
        // Stays null for every file except the upload dialog, and the close check below depends on
        // that.
        QPointer<SendJob> job;
        if (file.contains("UploadDialog")) {
            // A job that has not started yet: enough for the dialog's bindings.
            job = SendJob::start({{PickedFile{"/nonexistent/a.txt", "a.txt", 3}, PickedFile{"/nonexistent/b.txt", "b.txt", 4}},
                                  {"d1", "d2"}, "m"});
            // Two files of 3 and 4 bytes at paths that do not exist, two device ids and message
            // "m" make up the job that is passed as "job".
            properties.insert("job", QVariant::fromValue(job.data()));
        }
        // The quick-share and confirmation rows replace the whole property map. Each file name
        // matches at most one of these tests.
        if (file.contains("QuickShare"))
            properties = {{"text", "<i>look</i>"}, {"files", QStringList{"/tmp/a.txt", "/tmp/b.txt"}}, {"sourceApp", "Windows App"}};
        if (file.contains("Confirmation"))
            properties = {{"title", "Send?"}, {"text", "<b>2</b> files"}, {"cancelLabel", "No"}, {"sendLabel", "Yes"}};
        View view;
        QQuickItem *root = view.load(file, properties, width);
        QVERIFY(root);
        QVERIFY(QTest::qWaitForWindowExposed(&view.window));
        // Only the upload dialog has a job. The wait passes once the dialog asks to close or the
        // job object is already deleted.
        if (job) {
            // The job ends (no session) and closes its dialog.
            QSignalSpy closed(root, SIGNAL(closeRequested()));
            QTRY_VERIFY(!job || closed.count() > 0);
        }
        // The short wait lets warnings raised after the first frame arrive before the list is
        // compared.
        QTest::qWait(50);
        QCOMPARE(view.warnings, QStringList{});
    }

#ifdef QUORVEL_WITH_STAND_IN
    // The last byte is up long before the send is done: the transfer, its
    // pushes and its statuses come after, and any of them can fail. Until
    // then the dialog shows progress, never "Sent".
    void theDialogSaysSentOnlyOnceTheSendIsDone()
    {
        sendingtest::SendingFixture s;
        // Manual timers let the test move the close-after-success delay forward on demand instead
        // of waiting for it.
        ManualScreenTimers timers;
        QFile file(s.dir.filePath("a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("hello") == 5);
        file.close();
        // Holding create-transfer back by 1500 ms opens the gap between the last uploaded byte and
        // a finished send, and that gap is what is being checked.
        s.backend.fault({{"path", "/functions/v1/create-transfer"}, {"delay_ms", 1500}});
        // One 5-byte file goes to the desk device, with an empty message.
        QPointer<SendJob> job = SendJob::start({{PickedFile{file.fileName(), "a.txt", 5}}, {s.desk}, ""});
        View view;
        QQuickItem *root = view.load("widgets/UploadDialog.qml", {{"job", QVariant::fromValue(job.data())}}, 560);
        QVERIFY(root);
        QVERIFY(QTest::qWaitForWindowExposed(&view.window));
        QQuickItem *delivered = findItem(root, "deliveredTo");
        QVERIFY(delivered);
        // Full progress is reached while create-transfer is still held back, so the job has not
        // succeeded yet.
        QTRY_VERIFY_WITH_TIMEOUT(job && job->progress() >= 1, 10000);
        QVERIFY(!job->hasSucceeded());
        QTest::qWait(100);
        // After 100 ms the delivered line is still hidden and the dialog does not report finished.
        QVERIFY(!delivered->isVisible());
        QVERIFY(!root->property("finished").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(job && job->hasSucceeded(), 10000);
        QTRY_VERIFY(delivered->isVisible());
        // Moving the timers past the close delay plus one step lets the job end, and the QPointer
        // then reads null.
        timers.advance(SendJob::kCloseAfterSuccessMs + SendJob::kCloseStepMs);
        QTRY_VERIFY(!job);
        QCOMPARE(view.warnings, QStringList{});
    }
#endif

    // What a file manager's drag causes: enter, move and drop with a
    // uri-list of percent-encoded file addresses.
    void aFileManagerDropListsTheFiles()
    {
        // Builds a file whose name has a blank, plus a folder. The dropped list must decode the
        // first and must not contain the second.
        QTemporaryDir dir;
        QFile one(dir.filePath("my report.txt"));
        QVERIFY(one.open(QIODevice::WriteOnly) && one.write("abc") == 3);
        one.close();
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        View view;
        QQuickItem *root = view.load("screens/SendScreen.qml", {}, 1280);
        QVERIFY(root);
        QVERIFY(QTest::qWaitForWindowExposed(&view.window));
        // The page state is read from the loaded SendScreen's "state" property.
        auto *page = root->property("state").value<SendScreenState *>();
        QVERIFY(page);
        QQuickItem *target = findItem(root, "dropArea");
        QVERIFY(target);
        // The drop point is the centre of the drop area in scene coordinates, because the events
        // are delivered to the window.
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(one.fileName()), QUrl::fromLocalFile(dir.filePath("folder"))});
        // Confirms the uri-list carries the blank as %20, so the displayed name proves the page
        // decodes it.
        QVERIFY(data.data("text/uri-list").contains("my%20report.txt"));
        // Enter and move come first, as a real drag does. Dragging is expected to be on before the
        // drop arrives.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view.window, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view.window, &move);
        QTRY_VERIFY(page->isDragging());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view.window, &drop);
        // Dropping ends the drag state.
        QTRY_VERIFY(!page->isDragging());
        // Only the file is listed. The dropped folder does not become an entry.
        QCOMPARE(page->files().size(), 1);
        QCOMPARE(page->files().at(0).toMap().value("name").toString(), QStringLiteral("my report.txt"));
        QCOMPARE(view.warnings, QStringList{});
    }
};

QTEST_MAIN(SendViewsTest)
#include "send_views_test.moc"
