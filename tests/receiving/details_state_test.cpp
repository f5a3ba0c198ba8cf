// The details dialog's state for both record forms: direction, device or
// friend, values of another type, the expiry card on a hand-moved clock,
// and the dialog's view with a sender's markup.
#include "ui/screens/transaction_details_screen.h"
#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "utils/clock.h"
#include "ui/dialog_host.h"
#include "ui/renderer_safe_style.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include "quick_items.h"

using namespace quorvel;

namespace {

// The details dialog as the program opens it: the dialog layer in a window
// of the program's size, with the texts of a language.
struct ShownDetails {
    MemoryPreferenceStore store;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> layer;

    // The destructor body runs before any member is destroyed, so every dialog is closed while the
    // layer, the window and the engine still exist; the members then go in reverse order: layer,
    // window, engine, store.
    ~ShownDetails() { DialogHost::instance().closeAllDialogs(); }

    // The dialog's content once it stands at its full size; null when it did not open.
    QQuickItem *open(const QStringList &names, const QString &text = {})
    {
        // The localization is set up on this object's own store with the English locale before any
        // component is built, so the dialog's texts resolve against it.
        Localization::instance().initialize(&store, QStringLiteral("en_US"));
        // With qrc:/ on the import path, "import Quorvel" in the inline component below is found
        // in the resources.
        engine.addImportPath("qrc:/");
        useRendererSafeStyle(engine);
        // The window gets the program's size, and the layer is sized to match it once it is
        // parented into the window.
        window.resize(1280, 800);
        QQmlComponent component(&engine);
        // The component is compiled from inline data with an empty URL; its root is a DialogLayer.
        component.setData("import QtQuick\nimport Quorvel\nDialogLayer {}", QUrl());
        // create() can return null. The cast below also yields null for a root that is not an
        // item, so the one check covers both failures and prints the component's errors.
        layer.reset(component.create());
        auto *layerItem = qobject_cast<QQuickItem *>(layer.get());
        if (!layerItem) {
            qWarning("%s", qPrintable(component.errorString()));
            return nullptr;
        }
        // Parenting into the content item puts the layer in the scene. It has no anchors, so its
        // size is set by hand.
        layerItem->setParentItem(window.contentItem());
        layerItem->setSize(window.size());
        window.show();
        // The dialog is opened only once the window is exposed, so its first layout happens in a
        // shown window.
        if (!QTest::qWaitForWindowExposed(&window)) {
            qWarning("the window was not exposed");
            return nullptr;
        }
        // The transaction is a map with id "t1", the given names as content_lines and the optional
        // text as text_payload.
        DialogHost::instance().openDialog(QUrl("qrc:/Quorvel/ui/widgets/TransactionDetailsDialog.qml"),
                                          {{"transaction", QVariantMap{{"id", "t1"}, {"content_lines", names},
                                                                       {"text_payload", text}}}});
        QQuickItem *dialog = nullptr;
        // The lambda assigns as it searches, so the item found on the last poll is the one kept.
        // The search gives up after 10 seconds.
        if (!QTest::qWaitFor([&] { return (dialog = quorvel::test::findItem(window.contentItem(), "transactionDetails")); }, 10000)) {
            qWarning("the dialog did not open");
            return nullptr;
        }
        // The opening transition done: the popup stands at its full size
        // (its last step can stop a hair short of 1).
        QQuickItem *popup = dialog;
        // Climbs from the dialog's content to the item just below the QQuickOverlay, which is the
        // popup whose opacity and scale animate while it opens.
        while (popup->parentItem() && !popup->parentItem()->inherits("QQuickOverlay"))
            popup = popup->parentItem();
        if (!QTest::qWaitFor([popup] { return popup->opacity() > 0.999 && popup->scale() > 0.999; }, 10000)) {
            qWarning("the dialog did not settle");
            return nullptr;
        }
        // A further 100 ms lets layout passes queued by the transition run before the caller
        // measures anything.
        QTest::qWait(100);
        return dialog;
    }
};

} // namespace

// Qt Test runs these private slots in the order they are declared. Each "_data" slot fills the
// table of the slot with the same name, and QFETCH and QTEST read that table's columns by name.
class DetailsStateTest : public QObject {
    Q_OBJECT
private slots:
    void direction_data()
    {
        // Each row holds a record, the expected deviceTransfer flag and the expected from and to
        // texts.
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<bool>("device");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // The expected text is the localization key itself, because the translations are installed
        // only by the last case.
        const QString self = "transaction_details.this_device";
        // "To: " at the start makes the record outgoing: this device is the sender, and the rest
        // of the line ("Desk, Phone") is the destination.
        QTest::newRow("history row") << QVariantMap{{"display_info", "To: Desk, Phone"}} << true << self << "Desk, Phone";
        // "From: " reverses it. The named sender is the source, and this device is the
        // destination.
        QTest::newRow("clicked, a device") << QVariantMap{{"display_info", "From: Ann"}} << true << "Ann" << self;
        // Parsed the same way as the row above, yet a device transfer is not expected. The
        // direction texts and the device flag are checked separately.
        QTest::newRow("clicked, a friend's name inside") << QVariantMap{{"display_info", "From: Tomasz"}} << false << "Tomasz" << self;
        // With no "To:"/"From:" prefix, target_device_name alone fills the destination and the
        // source is this device.
        QTest::newRow("target name only") << QVariantMap{{"display_info", "Error"}, {"target_device_name", "Desk"}} << false
                                          << self << "Desk";
        // An empty record falls back to the two "unknown" keys and is not a device transfer.
        QTest::newRow("nothing") << QVariantMap{} << false << "transaction_details.unknown_source"
                                 << "transaction_details.unknown_destination";
        // A "to:" that is not at the start still marks a device transfer, but it is not parsed for
        // names, so both sides stay unknown.
        QTest::newRow("to: inside counts for the kind only") << QVariantMap{{"display_info", "Sent to: Bo"}} << true
                                                             << "transaction_details.unknown_source"
                                                             << "transaction_details.unknown_destination";
    }
    void direction()
    {
        QFETCH(QVariantMap, row);
        TransactionDetailsDialogState state;
        state.setTransaction(row);
        QTEST(state.deviceTransfer(), "device");
        QTEST(state.fromText(), "from");
        QTEST(state.toText(), "to");
        // readable() stays true on every row, since each value here has the expected type.
        QVERIFY(state.readable());
    }

    void aValueOfAnotherTypeIsNotShown_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<bool>("readable");
        // Each row puts one field of the wrong type into the record. readable() must then turn
        // false, which is what hides the details.
        QTest::newRow("id a number") << QVariantMap{{"id", 5}} << false;
        QTest::newRow("status a list") << QVariantMap{{"status", QStringList{"x"}}} << false;
        QTest::newRow("target_count a text") << QVariantMap{{"target_count", "2"}} << false;
        QTest::newRow("target_count a fraction") << QVariantMap{{"target_count", 1.5}} << false;
        // target_count is accepted only as a whole number. The text "2" and the fraction 1.5 are
        // both rejected, but 3 is accepted.
        QTest::newRow("target_count whole") << QVariantMap{{"target_count", 3}} << true;
        // An invalid QVariant and one holding nullptr both count as missing values, not as values
        // of the wrong type.
        QTest::newRow("nulls") << QVariantMap{{"id", QVariant()}, {"size", QVariant::fromValue(nullptr)}} << true;
    }
    void aValueOfAnotherTypeIsNotShown()
    {
        QFETCH(QVariantMap, row);
        TransactionDetailsDialogState state;
        state.setTransaction(row);
        QTEST(state.readable(), "readable");
    }

    void theExpiryCard_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QString>("text");
        // The same instant as the ManualClock in theExpiryCard, so every offset below is measured
        // from the state's "now".
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
        // Dates are written as ISO 8601 text with milliseconds, the form the records carry.
        const auto at = [](const QDateTime &t) { return t.toString(Qt::ISODateWithMs); };
        // The extra 60 seconds keep each remaining time just above its day or hour boundary. For
        // example, 172860 s left reads as 2 days.
        QTest::newRow("two days") << QVariantMap{{"expires_at", at(now.addSecs(2 * 86400 + 60))}} << "2 days left";
        QTest::newRow("one day") << QVariantMap{{"expires_at", at(now.addSecs(86400 + 60))}} << "1 day left";
        QTest::newRow("one hour") << QVariantMap{{"expires_at", at(now.addSecs(3600 + 60))}} << "1 hour left";
        // 600 s left is under an hour, which reads "Expiring soon" rather than a count of minutes.
        QTest::newRow("minutes") << QVariantMap{{"expires_at", at(now.addSecs(600))}} << "Expiring soon";
        QTest::newRow("past") << QVariantMap{{"expires_at", at(now.addSecs(-1))}} << "Expired";
        // A status of "Expired" wins even though expires_at is two days ahead.
        QTest::newRow("status Expired") << QVariantMap{{"status", "Expired"}, {"expires_at", at(now.addDays(2))}} << "Expired";
        // Without expires_at, the expiry is created_at plus three days. Created an hour ago, that
        // leaves 2 days 23 hours, which is shown as "2 days left", so the days count down rather
        // than up.
        QTest::newRow("created plus three days") << QVariantMap{{"created_at", at(now.addSecs(-3600))}} << "2 days left";
        // When neither date parses, the expiry is taken as now plus three days, which gives
        // exactly "3 days left".
        QTest::newRow("unreadable dates: now plus three days") << QVariantMap{{"expires_at", "soon"}, {"created_at", "x"}}
                                                               << "3 days left";
    }
    void theExpiryCard()
    {
        QFETCH(QVariantMap, row);
        // The expected texts assume the state sees this fixed instant as the present, so the clock
        // is built before the state.
        ManualClock clock(1'700'000'000'000);
        TransactionDetailsDialogState state;
        state.setTransaction(row);
        QTEST(state.expiryText(), "text");
    }

    void datesAreWrittenInTheirOwnZone()
    {
        // A UTC date is written as month abbreviation, two-digit day, year, then 24-hour time.
        QCOMPARE(TransactionDetailsDialogState::formatDate(QDateTime(QDate(2025, 3, 5), QTime(9, 7), Qt::UTC)),
                 QString("Mar 05, 2025 09:07"));
        ManualClock clock(1'700'000'000'000);
        TransactionDetailsDialogState state;
        state.setTransaction({{"created_at", "2025-03-05T09:07:00Z"}});
        // created_at plus the three-day default gives Mar 08, and the time stays 09:07 in the zone
        // the text carried, whatever the machine's zone.
        QCOMPARE(state.expiresAt(), QString("Mar 08, 2025 09:07"));
    }

    void theFilesCard_data()
    {
        QTest::addColumn<QVariantMap>("row");
        // kinds lists the kind of each content item in order; layout is "items", "text" or "none";
        // downloadAll lists the names that "download all" would fetch.
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("downloadAll");
        const auto lines = [](const QStringList &l) { return QVariantMap{{"content_lines", l}}; };
        // The kind follows the extension in any case ("JPEG" is an image). A word with no
        // extension is text, and only files and images are downloadable.
        QTest::newRow("a file, an image in capitals, a word")
            << lines({"report.pdf", "PHOTO.JPEG", "notes"}) << QStringList{"file", "image", "text"} << "items"
            << QStringList{"report.pdf", "PHOTO.JPEG"};
        // A summary such as "1 file" has no extension and is shown as text, with nothing to
        // download.
        QTest::newRow("the history's placeholder") << lines({"1 file"}) << QStringList{"text"} << "items" << QStringList{};
        // A line equal to text_payload, padded with spaces, stays a text item in the item layout.
        QTest::newRow("a sentence") << QVariantMap{{"content_lines", QStringList{" See you at 5. "}}, {"text_payload", " See you at 5. "}}
                                    << QStringList{"text"} << "items" << QStringList{};
        // When the only line equals text_payload and looks like a file name, it is a file item,
        // but the card switches to the text layout.
        QTest::newRow("a text like a file name")
            << QVariantMap{{"content_lines", QStringList{"notes.txt"}}, {"text_payload", "notes.txt"}} << QStringList{"file"}
            << "text" << QStringList{"notes.txt"};
        // A web address is handled like the file-name case above: a file item shown in the text
        // layout and offered for download.
        QTest::newRow("a web address")
            << QVariantMap{{"content_lines", QStringList{"https://example.com/page"}}, {"text_payload", "https://example.com/page"}}
            << QStringList{"file"} << "text" << QStringList{"https://example.com/page"};
        // An empty content_lines list falls back to file_name, split on " | ". The empty piece
        // after the trailing separator is dropped, which leaves two files.
        QTest::newRow("names from file_name") << QVariantMap{{"content_lines", QStringList{}}, {"file_name", "a.pdf | b.pdf | "}}
                                              << QStringList{"file", "file"} << "items" << QStringList{"a.pdf", "b.pdf"};
        // A non-empty list stops the fallback even when every line is blank. The blanks are then
        // dropped, so nothing is shown.
        QTest::newRow("blank lines leave file_name unread")
            << QVariantMap{{"content_lines", QStringList{"  ", ""}}, {"file_name", "a.pdf"}} << QStringList{} << "none"
            << QStringList{};
        // "release 1.2 beta" holds a dot but also spaces, so it stays text. The longer extension
        // "markdown1" is still a file.
        QTest::newRow("double extension, version, long extension")
            << lines({"backup.tar.gz", "release 1.2 beta", "x.markdown1"}) << QStringList{"file", "text", "file"} << "items"
            << QStringList{"backup.tar.gz", "x.markdown1"};
        QTest::newRow("nothing") << QVariantMap{} << QStringList{} << "none" << QStringList{};
        // A string where a list is expected yields no items and is the only row here that makes
        // the record unreadable.
        QTest::newRow("content_lines not a list") << QVariantMap{{"content_lines", "a.pdf"}} << QStringList{} << "none"
                                                  << QStringList{};
    }
    void theFilesCard()
    {
        QFETCH(QVariantMap, row);
        TransactionDetailsDialogState state;
        state.setTransaction(row);
        QStringList kinds;
        for (const QVariant &item : state.contentItems())
            kinds << item.toMap().value("kind").toString();
        QTEST(kinds, "kinds");
        QTEST(state.filesLayout(), "layout");
        QTEST(state.downloadAllNames(), "downloadAll");
        // The expected readable() value is tied to the data tag, so renaming that row changes what
        // this line expects.
        QCOMPARE(state.readable(), QTest::currentDataTag() != QByteArray("content_lines not a list"));
    }

    void tenItemsThenTheMoreLink_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("link");
        // Twelve names overflow the ten rows shown at first and bring up the link. Exactly ten do
        // not.
        QTest::newRow("12") << 12 << true;
        QTest::newRow("10") << 10 << false;
    }
    void tenItemsThenTheMoreLink()
    {
        QFETCH(int, count);
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        // The dialog is built alone, with no window or dialog layer, since only its item tree is
        // inspected.
        QQmlComponent component(&engine, QUrl("qrc:/Quorvel/ui/widgets/TransactionDetailsDialog.qml"));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QStringList names;
        for (int i = 1; i <= count; ++i)
            names << QString("file %1.pdf").arg(i);
        std::unique_ptr<QObject> dialog(component.createWithInitialProperties({{"transaction", QVariantMap{{"content_lines", names}}}}));
        auto *item = qobject_cast<QQuickItem *>(dialog.get());
        QVERIFY(item);
        // A breadth-first walk that appends each item's children while indexing through the list.
        // An index is used because appending invalidates the iterators a range loop would hold. It
        // counts the items named "contentItem".
        const auto rows = [item] {
            QList<QQuickItem *> all{item};
            int n = 0;
            for (qsizetype i = 0; i < all.size(); ++i) {
                all += all[i]->childItems();
                n += all[i]->objectName() == "contentItem" ? 1 : 0;
            }
            return n;
        };
        // Only the first ten rows exist before the state is told to show everything, whatever the
        // count.
        QCOMPARE(rows(), 10);
        QQuickItem *more = quorvel::test::findItem(item, "moreItems");
        QTEST(more->isVisible(), "link");
        // The download-all button is shown in both cases.
        QVERIFY(quorvel::test::findItem(item, "downloadAll")->isVisible());
        auto *state = dialog->property("detailsState").value<TransactionDetailsDialogState *>();
        // The dialog exposes its state object as the detailsState property. Switching it to show
        // all items must add the hidden rows and remove the link.
        state->setShowAllItems(true);
        QCOMPARE(rows(), count);
        QVERIFY(!more->isVisible());
    }

    void theDialogShowsNetworkTextsAsPlainText()
    {
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QStringList warnings;
        // Every warning the engine reports while the dialog is created is collected, so the check
        // at the end can fail on any of them.
        QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                warnings << e.toString();
        });
        QQmlComponent component(&engine, QUrl("qrc:/Quorvel/ui/widgets/TransactionDetailsDialog.qml"));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // Markup is placed in the id, in the sender's name, and in both the text payload and its
        // content line. The status is a plain value, so the record is still readable.
        const QVariantMap row{{"id", "<b>t1</b>"}, {"display_info", "From: <img src=\"http://x/y.png\">"},
                              {"status", "Declined"}, {"text_payload", "<i>hi</i>"}, {"content_lines", QStringList{"<i>hi</i>"}}};
        std::unique_ptr<QObject> dialog(component.createWithInitialProperties({{"transaction", row}}));
        auto *item = qobject_cast<QQuickItem *>(dialog.get());
        QVERIFY(item);
        QList<QQuickItem *> all{item};
        // The same breadth-first walk as in tenItemsThenTheMoreLink, collecting every item in the
        // dialog.
        for (qsizetype i = 0; i < all.size(); ++i)
            all += all[i]->childItems();
        int shown = 0;
        for (QQuickItem *child : all) {
            // Only items whose text contains '<' are checked, and each of them must show it as
            // plain text.
            if (!child->property("text").toString().contains("<"))
                continue;
            ++shown;
            QCOMPARE(child->property("textFormat").toInt(), int(Qt::PlainText));
        }
        QCOMPARE(shown, 4); // the id, the sender, the text line and the transfer's text
        // The unreadable notice stays hidden, since every value here has the right type.
        QVERIFY(!quorvel::test::findItem(item, "detailsUnreadable")->isVisible());
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // A pointer resting on a file's download button shows its name as the
    // sender wrote it, markup and all, never drawn as markup.
    void theDownloadToolTipShowsTheNameAsPlainText()
    {
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine, QUrl("qrc:/Quorvel/ui/widgets/TransactionDetailsDialog.qml"));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The first name carries markup, and the second gives the list a second downloadable row.
        const QVariantMap row{{"id", "t1"}, {"content_lines", QStringList{"<b>x</b>.pdf", "b.pdf"}}};
        std::unique_ptr<QObject> dialog(component.createWithInitialProperties({{"transaction", row}}));
        auto *item = qobject_cast<QQuickItem *>(dialog.get());
        QVERIFY(item);
        QQuickWindow window;
        // The window and the dialog are both 700 wide, so the rows are laid out at a known width.
        window.resize(700, 900);
        item->setParentItem(window.contentItem());
        item->setWidth(700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem *button = quorvel::test::findItem(item, "itemAction");
        QVERIFY(button);
        // The button has a width only after layout, so the pointer target is computed only after
        // that.
        QTRY_VERIFY(button->isVisible() && button->width() > 0);
        // The offscreen platform turns hover effects off; a desktop has them on.
        button->setProperty("hoverEnabled", true);
        const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        // Moving from 60 px above onto the centre makes the pointer enter the button with a real
        // move, which starts the hover that brings up the tooltip.
        QTest::mouseMove(&window, centre - QPoint(0, 60));
        QTest::mouseMove(&window, centre);
        // The tooltip is "Download " followed by the name exactly as sent, tags included.
        const QString tip = QStringLiteral("Download <b>x</b>.pdf");
        QQuickItem *shown = nullptr;
        // The search runs from the window's content item rather than the dialog, and succeeds on
        // the first visible item whose text equals the tip.
        QTRY_VERIFY((shown = quorvel::test::searchVisualTree<QQuickItem>(window.contentItem(), [&](QQuickItem *c) {
                         return c->isVisible() && c->property("text").toString() == tip ? c : nullptr;
                     })) != nullptr);
        QCOMPARE(shown->property("textFormat").toInt(), int(Qt::PlainText));
    }

    // The status stands at the far end of the header row, in either
    // writing direction, not right after the kind of transfer; file names
    // start beside their icons.
    void theHeaderAndTheFilesTurnWithThePage_data()
    {
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }
    void theHeaderAndTheFilesTurnWithThePage()
    {
        QFETCH(bool, rightToLeft);
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        // Mirroring is turned on in the wrapper with childrenInherit, so the dialog and everything
        // inside it lay out right to left.
        component.setData(QByteArray("import QtQuick\nimport Quorvel\nItem { width: 560; height: 700\n")
                              + (rightToLeft ? "LayoutMirroring.enabled: true; LayoutMirroring.childrenInherit: true\n" : "")
                              + "TransactionDetailsDialog { objectName: 'dialog'; anchors.fill: parent } }",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(root.get());
        auto *dialog = quorvel::test::findItem(item, "dialog");
        QVERIFY(dialog);
        // The record is set after creation, so the header and the file row are built from it at
        // run time.
        dialog->setProperty("transaction", QVariantMap{{"id", "t1"}, {"status", "Completed"}, {"display_info", "To: Desk"},
                                                      {"content_lines", QStringList{"a.pdf"}}});
        QQuickItem *card = quorvel::test::findItem(item, "headerCard");
        QQuickItem *status = quorvel::test::findItem(item, "detailsStatus");
        QQuickItem *name = quorvel::test::findItem(item, "itemName");
        QVERIFY(card && status && name);
        // Waits until the status label has been laid out before measuring.
        QTRY_VERIFY(status->width() > 0);
        const QRectF cardBox = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        const QRectF statusBox = status->mapRectToScene(QRectF(0, 0, status->width(), status->height()));
        // The gap is measured from the status to the card's end edge: the left edge when mirrored,
        // the right edge otherwise. Under 40 px means the status sits at the far end.
        const qreal gapToTheEnd = rightToLeft ? statusBox.left() - cardBox.left() : cardBox.right() - statusBox.right();
        QVERIFY2(gapToTheEnd < 40, qPrintable(QString::number(gapToTheEnd)));
        // The effective alignment follows the mirroring, so a file name starts on the right in a
        // right-to-left page.
        QCOMPARE(name->property("effectiveHorizontalAlignment").toInt(), int(rightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    }

    // A name that fits the row stands on one line, level with its pictogram,
    // whatever its length; a longer one wraps and grows its row. In the
    // dialog as the program opens it: the dialog layer in a window of the
    // program's size, with the texts of a language (a row laid out while
    // the dialog settled its width kept a short name two lines tall).
    void namesStandLevelWithTheirPictograms()
    {
        // 14 + 120 + 5 characters with no space, so this name can only wrap inside the word.
        const QString wrapping = QString("annual-budget-") + QString(120, 'x') + ".xlsx";
        // The three shorter names differ in length, yet each must keep the height of the shortest
        // one.
        const QStringList names{"z.txt", "quarterly-report-final.pdf", "meeting-notes-2026.txt", wrapping};
        ShownDetails shown;
        // The text payload adds a text row, so there is one more row than there are names.
        QQuickItem *dialog = shown.open(names, "See the figures for March");
        QVERIFY(dialog);
        QQuickWindow &window = shown.window;

        // Each row: the pictogram's tile and the text beside it.
        struct Row {
            QQuickItem *tile, *text;
            QString name;
        };
        QList<Row> rows;
        quorvel::test::searchVisualTree<QQuickItem>(dialog, [&](QQuickItem *item) {
            // In both row kinds the first child is taken as the tile and the second as the text.
            // value() gives null when a child is missing, and that is checked in the loop.
            if (item->objectName() == QLatin1String("contentItem") || item->objectName() == QLatin1String("textRow"))
                rows << Row{item->childItems().value(0), item->childItems().value(1), {}};
            // Returning null never ends the search, so every item in the dialog is visited.
            return static_cast<QQuickItem *>(nullptr);
        });
        QCOMPARE(rows.size(), names.size() + 1);
        // Every row has taken its text's height, and still has a moment
        // later: on a loaded machine layout passes come after the dialog
        // stood at its full size.
        const auto rowsFit = [&rows] {
            return std::all_of(rows.cbegin(), rows.cend(), [](const Row &row) {
                // A row fits when its height, that of the text's parent, is at least the text's
                // content height.
                return row.text && row.text->parentItem()->height() >= row.text->property("contentHeight").toReal();
            });
        };
        QTRY_VERIFY(rowsFit());
        // Checked again after 300 ms, because a later layout pass could shrink a row that had
        // already fit.
        QTest::qWait(300);
        QTRY_VERIFY(rowsFit());
        // One grab serves every row's pixel scan.
        const QImage shot = window.grabWindow();
        for (Row &row : rows) {
            QVERIFY(row.tile && row.text);
            row.name = row.text->property("text").toString();
            const QRectF tile = row.tile->mapRectToScene(QRectF(0, 0, row.tile->width(), row.tile->height()));
            const QRectF text = row.text->mapRectToScene(QRectF(0, 0, row.text->width(), row.text->height()));
            const QRectF rowBox = row.text->parentItem()->mapRectToScene(
                QRectF(0, 0, row.text->parentItem()->width(), row.text->parentItem()->height()));
            const int lines = row.text->property("lineCount").toInt();
            // Only the long name may take more than one line.
            QCOMPARE(lines > 1, row.name == wrapping);
            // The text's ink, the dark pixels across the text's width within its row.
            int top = -1, bottom = -1;
            // For each pixel line of the row, the first dark pixel across the text's width marks
            // the line as ink. top keeps the first such line and bottom the last.
            for (int y = int(rowBox.top()); y < int(rowBox.bottom()); ++y) {
                for (int x = int(text.left()); x < int(text.right()); ++x) {
                    // A lightness below 110 on QColor's 0 to 255 scale counts as ink.
                    if (shot.pixelColor(x, y).lightness() < 110) {
                        top = top < 0 ? y : top;
                        bottom = y;
                        break;
                    }
                }
            }
            QVERIFY2(top >= 0, qPrintable(row.name));
            // bottom is an inclusive pixel line, hence the +1. For example, top 100 and bottom 113
            // give a centre of 107.
            const qreal inkCentre = (top + bottom + 1) / 2.0;
            // The ink must be centred within 3 px of the pictogram's centre.
            QVERIFY2(qAbs(inkCentre - tile.center().y()) <= 3,
                     qPrintable(QString("%1: text %2..%3 (box %4..%5), pictogram centre %6")
                                    .arg(row.name).arg(top).arg(bottom + 1).arg(text.top()).arg(text.bottom())
                                    .arg(tile.center().y())));
            // Nothing of a wrapped name is cut off.
            QVERIFY2(rowBox.height() >= row.text->property("contentHeight").toReal(), qPrintable(row.name));
        }
        // A name on one line takes no more room than the shortest.
        QHash<QString, qreal> heights;
        for (const Row &row : rows)
            heights[row.name] = row.text->parentItem()->height();
        // The two longer one-line names must have the same row height as "z.txt".
        QCOMPARE(heights.value(names.at(1)), heights.value(names.at(0)));
        QCOMPARE(heights.value(names.at(2)), heights.value(names.at(0)));
    }

    // A long name breaks between its words ("northern" was cut into "north"
    // and "ern"), and inside a word only where that word alone is wider
    // than its row. Each name must be laid out in the lines a layout that
    // breaks between words gives it: as many, and as wide.
    void longNamesBreakBetweenWords()
    {
        // A long name made of words, which has to wrap between them.
        const QString words = "northern lights over the fjord, seen from the ridge above the harbour at the end of "
                              "november (copy 2).jpg";
        const QString oneWord = QString("annual-budget-") + QString(120, 'x') + ".xlsx";
        ShownDetails shown;
        // With no text payload, only file rows appear, and the two labels below are those rows'
        // names.
        QQuickItem *dialog = shown.open({words, oneWord});
        QVERIFY(dialog);
        QList<QQuickItem *> labels;
        quorvel::test::searchVisualTree<QQuickItem>(dialog, [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("itemName"))
                labels << item;
            return static_cast<QQuickItem *>(nullptr);
        });
        QCOMPARE(labels.size(), 2);
        for (QQuickItem *label : std::as_const(labels)) {
            const QString name = label->property("text").toString();
            QTextLayout layout(name, label->property("font").value<QFont>());
            QTextOption option;
            // This mode breaks between words, and inside a word only when that word alone is wider
            // than the line.
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            // As the item lays out its text, unless it draws natively.
            option.setUseDesignMetrics(label->property("renderType").toInt() != 1);
            layout.setTextOption(option);
            int lines = 0;
            qreal widest = 0;
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // Every line gets the label's width, and the widest natural width among them is
                // kept for the comparison.
                line.setLineWidth(label->width());
                widest = std::max(widest, line.naturalTextWidth());
                ++lines;
            }
            layout.endLayout();
            QVERIFY2(lines > 1, qPrintable(name)); // the case is a wrapping one
            // The label must use exactly as many lines as the reference layout.
            QCOMPARE(label->property("lineCount").toInt(), lines);
            const qreal shownWidth = label->property("contentWidth").toReal();
            // The label's content width must be within 1 px of the reference's widest line, so no
            // line was broken differently.
            QVERIFY2(qAbs(shownWidth - widest) < 1,
                     qPrintable(QString("%1: lines %2 wide, %3 between words").arg(name).arg(shownWidth).arg(widest)));
            // Half a pixel of slack covers rounding; no line may be wider than the label.
            QVERIFY2(shownWidth <= label->width() + 0.5, qPrintable(name));
        }
    }

    // Last: it installs the translations the cases above read as keys. The
    // texts the state makes follow a change of language while it is shown.
    void itsTextsFollowAChangeOfLanguage()
    {
        // A store of its own, initialized with English first, so the change below is a real change
        // of language.
        MemoryPreferenceStore store;
        Localization::instance().initialize(&store, QStringLiteral("en_US"));
        ManualClock clock(1'700'000'000'000);
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
        TransactionDetailsDialogState state;
        // A record with a type gives a detail row whose label can be checked, and the expiry is
        // two days ahead of the fixed clock.
        state.setTransaction({{"display_info", "To: Desk"}, {"type", "File Transfer"},
                              {"expires_at", now.addSecs(2 * 86400 + 60).toString(Qt::ISODateWithMs)}});
        // The second detail row carries the "Type" label.
        const auto typeLabel = [&state] { return state.detailRows().value(1).toMap().value("label").toString(); };
        QCOMPARE(typeLabel(), QStringLiteral("Type"));
        // The spy is connected before the language changes, so any changed signal the change emits
        // is recorded.
        QSignalSpy changed(&state, &TransactionDetailsDialogState::changed);
        // setLocale returns true for German, and the state must then announce that it changed.
        QVERIFY(Localization::instance().setLocale(QStringLiteral("de")));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(typeLabel(), QStringLiteral("Typ"));
        QCOMPARE(state.fromText(), QStringLiteral("Dieses Gerät"));
        // All three texts are read again after the switch and come out in German.
        QCOMPARE(state.expiryText(), QStringLiteral("Noch 2 Tage"));
    }
};

// QTEST_MAIN supplies main() and runs the slots in order. The class is declared in this .cpp file,
// so its moc output is included here.
QTEST_MAIN(DetailsStateTest)
#include "details_state_test.moc"
