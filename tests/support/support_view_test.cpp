// The support views against the in-process stand-in: the list with its
// cards, tabs, unread dot and the new-ticket overlay, then one ticket's
// conversation with its thumbnail and preview, and a resolved ticket's
// read-only notice. With SUPPORT_SCREENSHOTS=<folder> it also writes the
// review screenshots (light, dark, compact, Arabic) there; run it then
// under Xvfb with QT_QPA_PLATFORM=xcb.
#include "backend_fixture.h"
#include "finish_task.h"
#include "test_support.h"

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "providers/theme_provider.h"
#include "services/supabase_service.h"
#include "services/support_attachments.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "ui/screens/dashboard_screen.h"
#include "ui/screens/support_ticket_detail_screen.h"
#include "ui/screens/support_tickets_list_screen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "pixels.h"
#include "quick_items.h"

using namespace quorvel;
using namespace coretest;
using quorvel::test::findItem;

namespace {

// Writes one screenshot named support-<name>.png into the folder given by SUPPORT_SCREENSHOTS, and
// does nothing when that variable is unset or empty, so an ordinary run pays no delay. When it is
// set, each call pauses 700 ms before grabbing, and a null grab or a failed save marks the current
// test failed with the path as the message.
void shoot(QQuickWindow &window, const QString &name)
{
    const QString folder = qEnvironmentVariable("SUPPORT_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(700);
    const QImage image = window.grabWindow();
    const QString path = QDir(folder).filePath(QStringLiteral("support-%1.png").arg(name));
    QVERIFY2(!image.isNull() && image.save(path), qPrintable(path));
}

// Counts the items under root, root included, whose objectName equals name and that are visible.
// QQuickItem::isVisible reports effective visibility, so an item inside a hidden parent does not
// count even though the recursion still walks into it. For example, two shown cards each holding a
// shown "unreadDot" give 2, while a dot whose card is hidden adds nothing.
int visibleCount(QQuickItem *root, const QString &name)
{
    int count = root->objectName() == name && root->isVisible() ? 1 : 0;
    for (QQuickItem *child : root->childItems())
        count += visibleCount(child, name);
    return count;
}


// Every text shown in the visual tree under root.
QStringList shownTexts(QQuickItem *root)
{
    QStringList out;
    if (root->isVisible()) {
        // Any item with a text property is collected, labels and input fields alike. An item
        // without one yields an invalid QVariant and is skipped, and empty strings are dropped.
        const QVariant text = root->property("text");
        if (text.isValid() && !text.toString().isEmpty())
            out << text.toString();
    }
    // Children are walked even below a hidden item, but their effective visibility is then false
    // too, so nothing inside a hidden subtree is collected. The order is depth-first, each parent
    // before its children.
    for (QQuickItem *child : root->childItems())
        out << shownTexts(child);
    return out;
}

// A view of the QML given, made in `engine` and filling a shown window of
// the program's default size; null with the component's errors as a warning.
std::unique_ptr<QObject> showInWindow(QQmlEngine &engine, QQuickWindow &window, const QByteArray &qml)
{
    QQmlComponent component(&engine);
    // The URL only names the inline source for error messages and for resolving relative paths;
    // the QML text itself comes from qml.
    component.setData(qml, QUrl(QStringLiteral("qrc:/support_view_test.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto *item = qobject_cast<QQuickItem *>(object.get());
    if (!item) {
        qWarning("%s", qPrintable(component.errorString()));
        return nullptr;
    }
    // Window and item are both set to 1280 by 860 before showing, so the pixel points and layout
    // checks in the tests are measured against that fixed frame.
    window.resize(1280, 860);
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(1280, 860));
    window.show();
    // A window that never becomes exposed also gives null. The created object is then destroyed as
    // object leaves scope.
    return QTest::qWaitForWindowExposed(&window) ? std::move(object) : nullptr;
}

} // namespace

// Each test builds its own backend fixture, QML engine and window. Only the process-wide
// singletons are shared, and the tests that change the theme, the locale or the navigator set them
// back before returning.
class SupportViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The store is static so the address handed to the localization singleton stays valid for
        // the rest of the run, after this slot returns.
        static MemoryPreferenceStore store;
        Localization::instance().initialize(&store, QStringLiteral("en_US"));
    }

    // The new-ticket form shades the whole window, the dashboard's header
    // and side bar as well as the page, under the veil of every other
    // dialog; the page alone was shaded before.
    void newTicketFormShadesTheWholeWindow()
    {
        // No tickets are seeded, because this test is only about the overlay's shading.
        BackendFixture backend;
        backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The page where the dashboard puts it: below a header, beside a side bar.
        QQuickWindow window;
        // The page is offset 240 px right and 64 px down inside a white rectangle. The window's
        // top and left strips therefore stand where the dashboard's header and side bar would be,
        // and sampling there tests shading outside the page's own bounds.
        std::unique_ptr<QObject> frame = showInWindow(
            engine, window,
            "import QtQuick\nimport Quorvel\n"
            "Rectangle { color: 'white'\n"
            "  SupportTicketsListScreen { x: 240; y: 64; width: parent.width - 240; height: parent.height - 64 } }");
        QVERIFY(frame);
        auto *list = frame->findChild<SupportTicketsListState *>();
        QVERIFY(list);
        // The reference grab is taken only after loading ends and a 300 ms pause, so the before
        // and after images differ only by what opening the form changes.
        QTRY_VERIFY_WITH_TIMEOUT(!list->isLoading(), 10000);
        QTest::qWait(300);
        // Where the header, the side bar and the page's corner stand.
        const QList<QPoint> points{{640, 20}, {100, 500}, {1270, 850}};
        const QImage before = window.grabWindow();
        list->setShowCreateForm(true);
        QQuickItem *form = nullptr;
        QTRY_VERIFY((form = findItem(window.contentItem(), "newTicketForm")) && form->isVisible());
        QTest::qWait(500); // the veil fades in
        const QImage after = window.grabWindow();
        // The veil of the program's dialogs: black at 138/255.
        const auto veiled = [](QRgb under) {
            const auto channel = [](int value) { return qRound(value * (255 - 138) / 255.0); };
            return qRgb(channel(qRed(under)), channel(qGreen(under)), channel(qBlue(under)));
        };
        for (const QPoint &point : points) {
            const QRgb expected = veiled(before.pixel(point));
            const QRgb shown = after.pixel(point);
            QVERIFY2(quorvel::test::nearColour(shown, expected),
                     qPrintable(QString("at %1,%2: %3 where %4 was expected")
                                    .arg(point.x()).arg(point.y()).arg(QColor(shown).name(), QColor(expected).name())));
        }
        // Also checks that the overlay hides again once the flag is cleared, not only that it
        // shows.
        list->setShowCreateForm(false);
        QTRY_VERIFY(!form->isVisible());
    }

    void listAndConversation()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        QTemporaryDir dir;
        // A real PNG and a small file starting with a PDF header give the uploads one picture and
        // one other file. The conversation checks below expect the first as a thumbnail and the
        // second as a chip.
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(QColor("#4C8BF5"));
        const QString png = dir.filePath("screen.png");
        QVERIFY(picture.save(png));
        QFile pdf(dir.filePath("quarterly report.pdf"));
        QVERIFY(pdf.open(QIODevice::WriteOnly) && pdf.write("%PDF-1.4") > 0);
        pdf.close();
        // Each upload is awaited through finish and its value is dereferenced directly. The
        // returned strings are what the seeded attached_files arrays hold, and image is passed
        // again later to openPreview.
        const QString image = *finish(SupportAttachments::upload(png, QString()))->value;
        const QString document = *finish(SupportAttachments::upload(pdf.fileName(), QString()))->value;
        QFile log(dir.filePath("log.txt"));
        QVERIFY(log.open(QIODevice::WriteOnly) && log.write("trace") > 0);
        log.close();
        // Stored as a reply's file is: under its key's prefix and stamp.
        const QString replyLog = *finish(SupportAttachments::upload(log.fileName(), "chat_"))->value;

        // Three stamps relative to the current time: now, three hours ago and two days ago. They
        // set the tickets' order and make the reply stamped now later than the staff reply stamped
        // earlier.
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        const QString earlier = QDateTime::currentDateTimeUtc().addSecs(-3 * 3600).toString(Qt::ISODate);
        const QString yesterday = QDateTime::currentDateTimeUtc().addDays(-2).toString(Qt::ISODate);
        // The first ticket's description holds markup and the ticket carries two files. The second
        // ticket has neither, and the third is resolved, which the filter and read-only checks
        // below depend on.
        backend.control("POST", "/__test/seed/support_tickets", QJsonArray{
            QJsonObject{{"id", "3f9a2c1b-0000-4000-8000-000000000001"}, {"user_id", ann}, {"subject", "App crashes when sending a folder"},
                        {"description", "Dropping a folder with 300 files closes the window <b>at once</b>."}, {"category", "bug_report"},
                        {"status", "in_progress"}, {"priority", "high"}, {"created_at", earlier}, {"attached_files", QJsonArray{image, document}}},
            QJsonObject{{"id", "7b1e0d44-0000-4000-8000-000000000002"}, {"user_id", ann}, {"subject", "Invoice address"},
                        {"description", "Please change the billing address on my invoices."}, {"category", "billing"},
                        {"status", "open"}, {"priority", "medium"}, {"created_at", now}},
            QJsonObject{{"id", "c0ffee00-0000-4000-8000-000000000003"}, {"user_id", ann}, {"subject", "Sync is slow"},
                        {"description", "Fixed after the update."}, {"category", "performance_problem"},
                        {"status", "resolved"}, {"priority", "low"}, {"created_at", yesterday}}});
        // Both replies belong to the first ticket: an admin reply with a display name, then the
        // user's own reply carrying the uploaded log. That ticket's conversation therefore holds
        // its description plus two replies.
        backend.control("POST", "/__test/seed/support_ticket_replies", QJsonArray{
            QJsonObject{{"ticket_id", "3f9a2c1b-0000-4000-8000-000000000001"}, {"user_id", "staff"}, {"is_admin", true},
                        {"user_name", "Dana from Support"}, {"message", "Thanks! Could you send the log file?"}, {"created_at", earlier}},
            QJsonObject{{"ticket_id", "3f9a2c1b-0000-4000-8000-000000000001"}, {"user_id", ann},
                        {"message", "Here it is.\n\nIt happens every time."}, {"created_at", now}, {"attached_files", QJsonArray{replyLog}}}});

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Attached before the view is created, since the wrapper below binds LayoutMirroring to
        // Localization.rightToLeft.
        Localization::instance().attachEngine(&engine);
        // Mirrored in right-to-left languages as the application's root view does it.
        QQuickWindow window;
        std::unique_ptr<QObject> object = showInWindow(
            engine, window,
            "import QtQuick\nimport Quorvel\n"
            "Item { LayoutMirroring.enabled: Localization.rightToLeft; LayoutMirroring.childrenInherit: true\n"
            "       SupportTicketsListScreen { anchors.fill: parent } }");
        auto *screen = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(screen);
        auto *list = screen->findChild<SupportTicketsListState *>();
        QVERIFY(list);

        // Allows up to ten seconds for the first load. All three seeded tickets are expected under
        // the default filter.
        QTRY_COMPARE_WITH_TIMEOUT(list->visibleTickets().size(), 3, 10000);
        // Exactly one attachment count and one unread dot are expected, because only the first
        // ticket has files and only it has replies.
        QTRY_COMPARE(visibleCount(screen, "attachmentCount"), 1);
        QTRY_COMPARE(visibleCount(screen, "unreadDot"), 1);
        shoot(window, "list-wide-light");
        // The theme singleton is switched to dark for one screenshot and set back to light at
        // once, so the later checks run in light mode.
        ThemeProvider::instance().setThemeMode(ThemeProvider::Dark);
        shoot(window, "list-wide-dark");
        ThemeProvider::instance().setThemeMode(ThemeProvider::Light);

        // Filter keys are status names. "resolved" matches only the third ticket, "closed" matches
        // none of the seeded ones so the empty state must show, and "all" brings back the three.
        list->selectFilter("resolved");
        QTRY_COMPARE(list->visibleTickets().size(), 1);
        list->selectFilter("closed");
        QTRY_VERIFY(findItem(screen, "ticketsEmptyState")->isVisible());
        list->selectFilter("all");

        list->setShowCreateForm(true);
        // The form stands over the whole window, in its overlay.
        QTRY_VERIFY(findItem(window.contentItem(), "newTicketForm") && findItem(window.contentItem(), "newTicketForm")->isVisible());
        list->setSubject("Files vanish from the history");
        shoot(window, "new-ticket");
        list->setShowCreateForm(false);
        QCOMPARE(list->subject(), QStringLiteral("Files vanish from the history")); // kept when closed

        // The conversation in place of the list.
        list->openTicket(list->visibleTickets().at(1).toMap());
        QQuickItem *detail = nullptr;
        QTRY_VERIFY((detail = findItem(screen, "supportTicketDetailScreen")));
        auto *chat = detail->findChild<SupportTicketDetailState *>();
        QVERIFY(chat);
        // The ticket at index 1 is expected to be the one with files and replies. With the list
        // ordered newest first, the stamps now, three hours ago and two days ago put it second,
        // and its description plus two replies give the three messages awaited here. Index 2,
        // opened later, is then the resolved ticket.
        QTRY_COMPARE_WITH_TIMEOUT(chat->messages().size(), 3, 10000);
        QVERIFY(findItem(detail, "replyComposer")->isVisible());
        QTRY_VERIFY(findItem(detail, "unreadBanner")->isVisible());
        // Looked up afresh each time: the live stream can rebuild the bubbles
        // while the picture loads.
        const auto readyThumbnail = [detail]() -> QQuickItem * {
            QQuickItem *found = findItem(detail, "attachmentThumbnail");
            // Returns the item only when its status equals 1. A missing item or one still loading
            // gives null, so the QTRY_VERIFY keeps polling for up to ten seconds.
            return found && found->property("status").toInt() == 1 /* Image.Ready */ ? found : nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(readyThumbnail(), 10000);
        QQuickItem *thumbnail = readyThumbnail();
        QVERIFY(thumbnail);
        // Decoded at thumbnail size, not at the picture's, and from a file:
        // the network body is never held whole by the image loader.
        QVERIFY(thumbnail->property("sourceSize").toSize().width() <= 240);
        QVERIFY2(thumbnail->property("source").toUrl().isLocalFile(), qPrintable(thumbnail->property("source").toString()));
        // At least two chips are required, one for the ticket's PDF and one for the reply's log;
        // this is a minimum, so further chips do not fail it.
        QVERIFY(visibleCount(detail, "attachmentChip") >= 2);
        // Files under the names they were picked with, counted in words.
        const QStringList texts = shownTexts(detail);
        QVERIFY2(texts.contains("log.txt"), qPrintable(texts.join(" | ")));
        // "2 Attachments" belongs to the ticket's two files and "1 Attachment" to the reply's
        // single log. The negative check catches a plural used for a count of one.
        QVERIFY(texts.contains("2 Attachments"));
        QVERIFY(texts.contains("1 Attachment"));
        QVERIFY(!texts.contains("1 Attachments"));
        chat->setMessageText("Attached the log.");
        shoot(window, "conversation");
        // openPreview is a QML function on the detail screen, called by name with a QVariant
        // holding the uploaded picture's stored key.
        QMetaObject::invokeMethod(detail, "openPreview", Q_ARG(QVariant, image));
        shoot(window, "preview");

        // Back without a reload; then a resolved ticket is read-only.
        const int loads = backend.calls("/rest/v1/rpc/get_user_support_tickets");
        list->closeTicket();
        QTRY_VERIFY(!findItem(screen, "supportTicketDetailScreen"));
        QCOMPARE(list->visibleTickets().size(), 3);
        QCOMPARE(backend.calls("/rest/v1/rpc/get_user_support_tickets"), loads);
        list->openTicket(list->visibleTickets().at(2).toMap());
        QTRY_VERIFY((detail = findItem(screen, "supportTicketDetailScreen")));
        QTRY_VERIFY(findItem(detail, "readOnlyNotice")->isVisible());
        QCOMPARE(findItem(detail, "readOnlyText")->property("text").toString(),
                 QStringLiteral("This ticket is Resolved. You can view the conversation but cannot send new messages."));
        QVERIFY(!findItem(detail, "replyComposer")->isVisible());
        list->closeTicket();

        // Compact, and right to left.
        window.resize(700, 900);
        screen->setSize(QSizeF(700, 900));
        shoot(window, "list-compact-light");
        ThemeProvider::instance().setThemeMode(ThemeProvider::Dark);
        shoot(window, "list-compact-dark");
        ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
        // The wide size is restored before switching to Arabic, so that screenshot shows the wide
        // mirrored list. The locale is then set back, since the localization singleton outlives
        // this test.
        window.resize(1280, 860);
        screen->setSize(QSizeF(1280, 860));
        Localization::instance().setLocale(QStringLiteral("ar"));
        shoot(window, "list-wide-arabic");
        Localization::instance().setLocale(QStringLiteral("en_US"));
    }

    // The page takes its class from the window, as the other pages do: a
    // wide window whose sidebar leaves the page under the compact limit
    // keeps the new-ticket button at the start of its line.
    void compactFollowsTheWindow_data()
    {
        // Each row gives the window width, the page width left beside the dashboard's navigation,
        // and whether compact is expected.
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<bool>("compact");
        // The rows put the boundary between 768 and 769 window pixels. The first two pages are
        // narrower than 768 yet not compact, because the class comes from the window, while the
        // 768 px window is compact with a page of the same width.
        QTest::newRow("1000 px window with the sidebar") << 1000 << 720 << false;
        QTest::newRow("769 px window with the rail") << 769 << 700 << false;
        QTest::newRow("768 px window, no sidebar") << 768 << 768 << true;
    }
    void compactFollowsTheWindow()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, pageWidth);
        QFETCH(bool, compact);
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        // A single in-progress ticket is seeded so the detail screen can be opened below and its
        // compact flag checked too.
        backend.control("POST", "/__test/seed/support_tickets",
                        QJsonObject{{"id", "c1111111-0000-4000-8000-000000000001"}, {"user_id", ann}, {"subject", "S"},
                                    {"description", "D"}, {"status", "in_progress"}, {"created_at", "2026-01-01T00:00:00Z"}});
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/SupportTicketsListScreen.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(windowWidth, 800);
        std::unique_ptr<QObject> object(component.create());
        auto *screen = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(screen);
        screen->setParentItem(window.contentItem());
        // Shifting the page right by windowWidth - pageWidth leaves an empty strip where a sidebar
        // or rail would stand; for example, 1000 - 720 = 280 px.
        screen->setX(windowWidth - pageWidth);
        screen->setSize(QSizeF(pageWidth, 800));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Read right after exposure, without polling, so the flag must already be settled by the
        // first exposed frame.
        QCOMPARE(screen->property("compact").toBool(), compact);
        QQuickItem *button = findItem(screen, "newTicketButton");
        QVERIFY(button);
        QTRY_VERIFY(button->width() > 0);
        const qreal left = button->mapToItem(screen, QPointF(0, 0)).x();
        // centreGap is the distance between the button's centre and the page's centre. For
        // example, a 200 px button at x = 284 on a 768 px page gives |284 + 100 - 384| = 0. A
        // compact page expects the button centred within 2 px; a wide one expects its left edge
        // within 40 px of the start.
        const qreal centreGap = qAbs(left + button->width() / 2 - pageWidth / 2.0);
        if (compact)
            QVERIFY2(centreGap < 2, qPrintable(QString::number(centreGap)));
        else
            QVERIFY2(left < 40, qPrintable(QString::number(left)));

        // The seeded ticket is opened so the detail screen's compact flag can be checked against
        // the same expectation as the list's.
        auto *list = screen->findChild<SupportTicketsListState *>();
        QTRY_COMPARE_WITH_TIMEOUT(list->visibleTickets().size(), 1, 10000);
        list->openTicket(list->visibleTickets().first().toMap());
        QQuickItem *detail = nullptr;
        QTRY_VERIFY((detail = findItem(screen, "supportTicketDetailScreen")));
        QCOMPARE(detail->property("compact").toBool(), compact);
    }

    // The reply field grows with its text past the old fixed limit, while
    // the page keeps a strip of the conversation, then scrolls inside.
    void theReplyFieldGrowsWithItsText()
    {
        // The detail screen is built directly from a ticket map passed as an initial property,
        // without the list. The id "grow" is not seeded, since only the reply field is exercised.
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/SupportTicketDetailScreen.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(1100, 900);
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{"ticket", QVariantMap{{"id", "grow"}, {"subject", "Grow"}, {"status", "in_progress"},
                                     {"created_at", "2026-01-01T00:00:00Z"}}}}));
        auto *screen = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(screen);
        screen->setParentItem(window.contentItem());
        screen->setSize(QSizeF(1100, 900));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *chat = screen->findChild<SupportTicketDetailState *>();
        QQuickItem *scroll = findItem(screen, "replyScroll");
        QQuickItem *conversation = findItem(screen, "messageList");
        QVERIFY(scroll && conversation);
        QTRY_VERIFY(scroll->height() > 0);
        // The height with an empty draft is the baseline that the grown field must exceed.
        const qreal empty = scroll->height();
        QStringList lines;
        for (int i = 0; i < 30; ++i)
            lines << QStringLiteral("line %1").arg(i);
        chat->setMessageText(lines.join('\n'));
        QTRY_VERIFY2(scroll->height() > 300, qPrintable(QString::number(scroll->height())));
        QVERIFY(scroll->height() > empty);
        // Far more text than the page holds: the conversation keeps its strip.
        chat->setMessageText(QString(lines.join('\n') + '\n').repeated(6));
        // Six copies of the thirty newline-terminated lines give 180 lines, far more than a 900 px
        // page holds. The field must therefore stop growing and scroll inside while the message
        // list keeps room.
        QTRY_VERIFY(scroll->height() > 400);
        QTest::qWait(100);
        // The 100 ms pause lets layout finish before the message list's parent is measured against
        // its 119 px minimum.
        QVERIFY2(conversation->parentItem()->height() >= 119, qPrintable(QString::number(conversation->parentItem()->height())));
        // The bottom of the reply field, mapped into the screen, must stay above the 900 px edge,
        // so the field never pushes itself off the page.
        QVERIFY(scroll->mapToItem(screen, QPointF(0, scroll->height())).y() < 900);
    }

    // A signs out from the dashboard while its support page shows a
    // conversation, and B signs in on the same computer: the dashboard the
    // stack builds for B (a fresh one per sign-in, as "/dashboard" is
    // pushed again) shows nothing of A's on any part of its screen.
    void aSwitchOfUserLeavesNothingOfTheFirst()
    {
        // Two users are seeded, and only the first owns the ticket and the staff reply. The
        // strings below are what the second user's screen must not show.
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        backend.seedUser("bob@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        const QString subject = QStringLiteral("Ann's private ticket subject");
        const QString body = QStringLiteral("Ann's private description text");
        const QString reply = QStringLiteral("Staff answer meant for Ann only");
        backend.control("POST", "/__test/seed/support_tickets",
                        QJsonObject{{"id", "a1111111-0000-4000-8000-000000000001"}, {"user_id", ann}, {"subject", subject},
                                    {"description", body}, {"category", "bug_report"}, {"status", "in_progress"},
                                    {"created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
        backend.control("POST", "/__test/seed/support_ticket_replies",
                        QJsonObject{{"ticket_id", "a1111111-0000-4000-8000-000000000001"}, {"user_id", "staff"},
                                    {"is_admin", true}, {"message", reply}});

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        Localization::instance().attachEngine(&engine);
        // The whole dashboard is built, not only the support page, so its header and side bar are
        // searched for leftover text too.
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/DashboardScreen.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(1280, 860);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Builds a new dashboard under the window and switches it to the Support tab. It returns
        // null if the root is not an item or has no dashboard state, and the callers' QVERIFY
        // turns that into a failure.
        const auto openDashboard = [&]() -> std::unique_ptr<QObject> {
            std::unique_ptr<QObject> object(component.create());
            auto *item = qobject_cast<QQuickItem *>(object.get());
            if (!item)
                return nullptr;
            item->setParentItem(window.contentItem());
            item->setSize(QSizeF(1280, 860));
            auto *dashboard = item->findChild<DashboardScreenState *>();
            if (!dashboard)
                return nullptr;
            dashboard->onTabChanged(DashboardScreenState::Support);
            return object;
        };
        // Looked up through the window on every call rather than stored, because each dashboard
        // builds its own page and state object. It returns null until the page exists.
        const auto supportList = [&window]() -> SupportTicketsListState * {
            QQuickItem *page = findItem(window.contentItem(), "supportTicketsListScreen");
            return page ? page->findChild<SupportTicketsListState *>() : nullptr;
        };
        std::unique_ptr<QObject> first = openDashboard();
        QVERIFY(first);
        QTRY_VERIFY_WITH_TIMEOUT(supportList(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(supportList()->visibleTickets().size(), 1, 10000);
        supportList()->openTicket(supportList()->visibleTickets().first().toMap());
        // The staff reply appearing anywhere in the window shows that the first user's
        // conversation is open and rendered; the subject must be shown as well.
        QTRY_VERIFY_WITH_TIMEOUT(shownTexts(window.contentItem()).join('\n').contains(reply), 10000);
        QVERIFY(shownTexts(window.contentItem()).join('\n').contains(subject));

        // The dashboard's own logout; the stack then drops the page for the gate.
        Navigator::instance().reset();
        // The navigator is cleared and given "/dashboard" as its only route, so its stack after
        // logout can be compared against exactly one entry.
        Navigator::instance().replace("/dashboard");
        auto *dashboard = qobject_cast<QQuickItem *>(first.get())->findChild<DashboardScreenState *>();
        // The logout is started and polled through its done flag for up to ten seconds. Afterwards
        // no user is current and the stack holds only "/auth".
        auto loggedOut = start(dashboard->logout());
        QTRY_VERIFY_WITH_TIMEOUT(loggedOut->done, 10000);
        QVERIFY(!SupabaseService::instance().currentUser());
        QCOMPARE(Navigator::instance().routeStack(), QStringList{"/auth"});
        // The first dashboard is destroyed before the second sign-in, so anything the second
        // screen shows must come from its own load.
        first.reset();
        QVERIFY(backend.signIn("bob@x.test"));
        Navigator::instance().replace("/dashboard");
        std::unique_ptr<QObject> second = openDashboard();
        QVERIFY(second);

        // Waits for the new page's state to exist and finish loading, then for the empty state to
        // show, since the second user owns no tickets.
        QTRY_VERIFY_WITH_TIMEOUT(supportList() && !supportList()->isLoading(), 10000);
        QTRY_VERIFY(findItem(window.contentItem(), "ticketsEmptyState")
                    && findItem(window.contentItem(), "ticketsEmptyState")->isVisible());
        QCOMPARE(supportList()->visibleTickets().size(), 0);
        QVERIFY(!findItem(window.contentItem(), "supportTicketDetailScreen"));
        QTest::qWait(200);
        // All shown text in the window, header and side bar included, is joined into one string.
        // The second user's own name must appear in it, so an empty screen cannot pass, while none
        // of the first user's strings may.
        const QString shown = shownTexts(window.contentItem()).join('\n');
        QVERIFY(shown.contains("bob"));
        // The forbidden strings are the subject, the description, the staff reply, the ticket id's
        // first eight characters and the first user's address, all matched case-insensitively.
        for (const QString &own : {subject, body, reply, QStringLiteral("A1111111"), QStringLiteral("ann@x.test")})
            QVERIFY2(!shown.contains(own, Qt::CaseInsensitive), qPrintable(own));
        // The navigator singleton is reset so later tests do not start with this test's route
        // stack.
        Navigator::instance().reset();
    }

    // A long conversation: opened, scrolled to its real end (bubbles differ
    // in height, so an estimate from the built delegates would stop short),
    // and live. The times are printed for the record, not asserted.
    void aThousandReplies()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        backend.control("POST", "/__test/seed/support_tickets",
                        QJsonObject{{"id", "long"}, {"user_id", ann}, {"subject", "Long"}, {"status", "in_progress"},
                                    {"created_at", "2026-01-01T00:00:00Z"}});
        QJsonArray replies;
        const QDateTime first = QDateTime::fromString("2026-01-01T00:01:00Z", Qt::ISODate);
        // Even indices are staff replies and odd ones are the user's, stamped one minute apart.
        // Each message repeats its line i % 5 + 1 times, so reply 0 has one line and reply 4 has
        // five, giving bubbles of differing height.
        for (int i = 0; i < 1000; ++i)
            replies.append(QJsonObject{{"ticket_id", "long"}, {"user_id", i % 2 ? ann : QStringLiteral("staff")},
                                       {"is_admin", i % 2 == 0}, {"created_at", first.addSecs(i * 60).toString(Qt::ISODate)},
                                       {"message", QStringLiteral("Reply %1\n").arg(i).repeated(1 + i % 5)}});
        backend.control("POST", "/__test/seed/support_ticket_replies", replies);

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/SupportTicketDetailScreen.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(1100, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The clock starts before the instance is created, so the logged time covers creation, the
        // load of every message and the first frame.
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{"ticket", QVariantMap{{"id", "long"}, {"subject", "Long"}, {"status", "in_progress"},
                                     {"created_at", "2026-01-01T00:00:00Z"}}}}));
        auto *screen = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(screen);
        screen->setParentItem(window.contentItem());
        screen->setSize(QSizeF(1100, 800));
        auto *chat = screen->findChild<SupportTicketDetailState *>();
        // 1001 is the ticket's own description plus the thousand replies, and up to twenty seconds
        // is allowed.
        QTRY_COMPARE_WITH_TIMEOUT(chat->messages().size(), 1001, 20000);
        QTRY_VERIFY(!chat->isLoading());
        // The spy is created after loading has finished, so its wait returns at the first frame
        // swapped from then on.
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        QVERIFY(frames.wait(5000));
        qInfo("opening to the first complete frame: %lld ms", clock.elapsed());

        QQuickItem *list = findItem(screen, "messageList");
        QVERIFY(list);
        // Once the scroll to the end has stopped, the last reply is on screen.
        auto lastOnScreen = [list] {
            // itemAtIndex gives null when the last delegate has not been built, which counts as
            // not on screen.
            const int count = list->property("count").toInt();
            QQuickItem *last = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last), Q_ARG(int, count - 1));
            if (!last)
                return false;
            // top is the last bubble's position within the visible area, and the bubble must lie
            // inside the view with 1 px of slack at each edge. In a list 800 px tall, top 640 with
            // height 150 passes, while top 700 with height 150 does not.
            const qreal top = last->y() - list->property("contentY").toReal();
            return top >= -1 && top + last->height() <= list->height() + 1;
        };
        // Checked only once the scroll has stopped: while it runs, the last
        // reply can pass through the view on its way to a wrong end.
        QObject *scroll = screen->findChild<QObject *>(QStringLiteral("scrollAnimation"));
        QVERIFY(scroll);
        QObject *settler = screen->findChild<QObject *>(QStringLiteral("endSettler"));
        QVERIFY(settler);
        const auto settled = [scroll, settler] {
            return !scroll->property("running").toBool() && !settler->property("running").toBool();
        };
        // Both the scroll animation and the settler must have stopped and the last bubble must be
        // in view. After a further 400 ms the same is checked again, so a late movement away from
        // the end is caught.
        QTRY_VERIFY_WITH_TIMEOUT(settled() && lastOnScreen(), 10000);
        QTest::qWait(400);
        QTRY_VERIFY(settled());
        QVERIFY(lastOnScreen());

        // A scroll from the top to the end, frame by frame.
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        // positionViewAtBeginning jumps without animation; the pause lets it take effect before
        // frame timing starts.
        QTest::qWait(200);
        QList<qint64> gaps;
        QElapsedTimer frameClock;
        frameClock.start();
        QObject context;
        // Each frame swap records the milliseconds since the previous one, so the largest gap is
        // the longest stall during the animated scroll. Gaps are collected for the 800 ms after
        // scrollToEnd is called.
        connect(&window, &QQuickWindow::frameSwapped, &context, [&] { gaps << frameClock.restart(); });
        QMetaObject::invokeMethod(screen, "scrollToEnd");
        QTest::qWait(800);
        context.disconnect();
        qInfo("scroll to the end: %lld frames, longest %lld ms", qint64(gaps.size()),
              gaps.isEmpty() ? qint64(0) : *std::max_element(gaps.begin(), gaps.end()));

        clock.restart();
        // The live reply is stamped later than every seeded reply, so it sorts last. Nothing
        // reloads the screen here, so the reply must arrive through the conversation's live
        // updates.
        backend.control("POST", "/__test/seed/support_ticket_replies",
                        QJsonObject{{"ticket_id", "long"}, {"user_id", "staff"}, {"is_admin", true}, {"message", "Live"},
                                    {"created_at", "2027-01-01T00:00:00Z"}});
        // 1002 counts the new reply on top of the 1001 messages; the logged time runs from the
        // seeding call to its appearance.
        QTRY_COMPARE_WITH_TIMEOUT(chat->messages().size(), 1002, 10000);
        qInfo("a staff reply shown after %lld ms", clock.elapsed());
    }
};

// QTEST_MAIN creates the application object that the QML engines and windows need, then runs the
// private slots in order, feeding the _data rows to compactFollowsTheWindow.
QTEST_MAIN(SupportViewTest)
#include "support_view_test.moc"
