// The history page and its filter dialog load without a QML warning in
// both width bands and both themes, show one card per row of the page, and
// show a sender's markup as plain text.
#include "core/app_theme.h"
#include "providers/theme_provider.h"
#include "ui/renderer_safe_style.h"
#include "ui/screens/transactions_screen.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

#include "pixels.h"
#include "quick_items.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

QVariantList rows(int count)
{
    QVariantList out;
    for (int i = 0; i < count; ++i)
        out << QVariantMap{{"id", QString::number(i)},
                           {"status", i % 2 ? "Expired" : "Completed"},
                           {"date", "2024-05-01"},
                           {"time", "10:30"},
                           {"display_info", "To: <b>Desk</b>"},
                           {"text_payload", "<img src=\"http://x/y.png\">hello"},
                           {"content_lines", QStringList{"a.pdf", "b.png"}},
                           {"created_at", QString("2024-05-01T10:%1:00Z").arg(i % 60, 2, 10, QChar('0'))}};
    return out;
}

} // namespace

class HistoryViewsTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { TransactionsScreenState::setFetchForTest({}); }

    void thePageLoadsInEveryBandAndTheme_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("wide light") << 1280 << false << false;
        QTest::newRow("compact dark") << 600 << true << false;
        QTest::newRow("wide right to left") << 1280 << false << true;
    }
    void thePageLoadsInEveryBandAndTheme()
    {
        QFETCH(int, width);
        QFETCH(bool, dark);
        QFETCH(bool, rightToLeft);
        ThemeProvider::instance().setThemeMode(dark ? ThemeProvider::Dark : ThemeProvider::Light);
        TransactionsScreenState::setFetchForTest([](int, int) -> QCoro::Task<QVariantMap> {
            co_return QVariantMap{{"transactions", rows(60)}};
        });
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QStringList warnings;
        QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                warnings << e.toString();
        });
        QQuickWindow window;
        window.resize(width, 900);
        // The page under a mirrored parent, as the root view mirrors it.
        QQmlComponent frameComponent(&engine);
        frameComponent.setData(rightToLeft ? "import QtQuick\nItem { LayoutMirroring.enabled: true; LayoutMirroring.childrenInherit: true }"
                                           : "import QtQuick\nItem {}", QUrl());
        std::unique_ptr<QObject> frameObject(frameComponent.create());
        auto *frame = qobject_cast<QQuickItem *>(frameObject.get());
        QVERIFY(frame);
        frame->setParentItem(window.contentItem());
        frame->setSize(QSizeF(width, 900));
        QQmlComponent component(&engine, QUrl("qrc:/Quorvel/ui/screens/TransactionsScreen.qml"));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        auto *page = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(page);
        page->setParentItem(frame);
        page->setSize(QSizeF(width, 900));
        window.show();
        auto *state = page->property("historyState").value<TransactionsScreenState *>();
        QVERIFY(state);
        QTRY_VERIFY(!state->isLoading());
        QCOMPARE(state->cards().size(), 50);
        QTRY_COMPARE(findItem(page, "historyRows")->property("count").toInt(), 50);
        // Each card takes the height of what it shows: none overlaps the next.
        QList<QQuickItem *> cards;
        for (QQuickItem *child : findItem(page, "historyRows")->parentItem()->childItems())
            if (child->property("card").isValid())
                cards << child;
        QCOMPARE(cards.size(), 50);
        const auto laidOutApart = [&cards] {
            for (qsizetype i = 1; i < cards.size(); ++i)
                if (cards[i]->y() < cards[i - 1]->y() + cards[i - 1]->height())
                    return false;
            return cards[0]->height() > 100;
        };
        QTRY_VERIFY(laidOutApart());
        QCOMPARE(findItem(page, "activityCount")->property("text").toString(), QString("60"));
        // A Latin name in a right-to-left page starts beside its icon, at
        // the right, not at the far left edge of the card.
        for (QQuickItem *card : cards) {
            QQuickItem *destination = findItem(card, "cardDestination");
            QVERIFY(destination);
            QCOMPARE(destination->property("effectiveHorizontalAlignment").toInt(),
                     int(rightToLeft ? Qt::AlignRight : Qt::AlignLeft));
        }
        QVERIFY(findItem(page, "nextPage")->property("enabled").toBool());

        // Network texts are plain text wherever they are shown.
        QList<QQuickItem *> all{page};
        for (qsizetype i = 0; i < all.size(); ++i)
            all += all[i]->childItems();
        int labelsWithMarkup = 0;
        for (QQuickItem *item : all) {
            if (!item->property("text").toString().contains("<"))
                continue;
            ++labelsWithMarkup;
            QCOMPARE(item->property("textFormat").toInt(), int(Qt::PlainText));
        }
        QVERIFY(labelsWithMarkup > 0);

        // The filter dialog opens with the page's choices.
        QMetaObject::invokeMethod(findItem(page, "historyFilter"), "clicked");
        QObject *dialog = page->findChild<QObject *>("filterDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("statusChoice").toString(), QString("All"));
        // The dialog lives in the overlay, outside the page's theme: in the
        // dark theme its surface is dark too, not the style's white.
        auto *surface = dialog->property("background").value<QQuickItem *>();
        QVERIFY(surface);
        QCOMPARE(surface->property("color").value<QColor>().lightnessF() < 0.5, dark);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));

        // For review: QUORVEL_SCREENSHOT_DIR=docs/screenshots keeps a picture of each form.
        const QString shots = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QMetaObject::invokeMethod(dialog, "close");
            QTRY_VERIFY(!dialog->property("visible").toBool());
            QTest::qWait(300);
            window.grabWindow().save(shots + QString("/history-%1-%2%3.png")
                                                 .arg(width > 768 ? "wide" : "compact", dark ? "dark" : "light",
                                                      rightToLeft ? "-rtl" : ""));
        }
    }

    // The filter dialog's buttons are the program's, not the style's grey
    // upper-case ones: texts as written; the chosen chip and the dates
    // outlined on the dialog's own surface, the chosen chip tinted and
    // lettered in the primary colour; Reset a text button in the primary
    // colour; Apply filled with it.
    void filterDialogButtonsHaveTheProgramsLook_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void filterDialogButtonsHaveTheProgramsLook()
    {
        QFETCH(bool, dark);
        ThemeProvider::instance().setThemeMode(dark ? ThemeProvider::Dark : ThemeProvider::Light);
        TransactionsScreenState::setFetchForTest([](int, int) -> QCoro::Task<QVariantMap> {
            co_return QVariantMap{{"transactions", rows(3)}};
        });
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // As the program sets up its engine: the dialog's surface is drawn with the software renderer.
        useRendererSafeStyle(engine);
        QQuickWindow window;
        window.resize(1280, 900);
        QQmlComponent component(&engine, QUrl("qrc:/Quorvel/ui/screens/TransactionsScreen.qml"));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        auto *page = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(page);
        page->setParentItem(window.contentItem());
        page->setSize(QSizeF(1280, 900));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QMetaObject::invokeMethod(findItem(page, "historyFilter"), "clicked");
        QObject *dialog = page->findChild<QObject *>("filterDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTest::qWait(400); // the enter transition done
        const QImage shot = window.grabWindow();
        const QVariantMap colours = AppTheme::instance().colors();
        const QRgb primary = colours.value("primary").value<QColor>().rgb();
        const QRgb onPrimary = colours.value("onPrimary").value<QColor>().rgb();
        const QRgb surface = colours.value("dialog").value<QColor>().rgb();
        // Inside the rounded corners of a button of the dialog.
        const auto box = [&](const char *name) {
            QQuickItem *button = findItem(window.contentItem(), name);
            return button ? button->mapRectToScene(QRectF(4, 4, button->width() - 8, button->height() - 8)).toAlignedRect()
                          : QRect();
        };
        for (const char *name : {"status_All", "status_In Progress", "target_Devices", "fromButton", "resetFilters",
                                 "applyFilters"}) {
            QQuickItem *button = findItem(window.contentItem(), name);
            QVERIFY2(button, name);
            QVERIFY2(button->property("font").value<QFont>().capitalization() == QFont::MixedCase, name);
        }
        // Not chosen: the dialog's surface inside, no fill of its own.
        for (const char *name : {"status_In Progress", "target_Devices", "fromButton", "resetFilters"}) {
            const QRgb fill = commonColour(shot, box(name));
            QVERIFY2(nearColour(fill, surface, 4), qPrintable(QString("%1 is filled with %2").arg(name, QColor(fill).name())));
        }
        // Chosen: tinted, and lettered and outlined in the primary colour.
        const QRgb chosen = commonColour(shot, box("status_All"));
        QVERIFY2(!nearColour(chosen, surface, 4) && pixelsNear(shot, box("status_All"), primary) >= 20,
                 qPrintable(QColor(chosen).name()));
        QVERIFY2(pixelsNear(shot, box("resetFilters"), primary) >= 20, "Reset is not lettered in the primary colour");
        const QRgb apply = commonColour(shot, box("applyFilters"));
        QVERIFY2(nearColour(apply, primary, 4), qPrintable(QColor(apply).name()));
        QVERIFY(pixelsNear(shot, box("applyFilters"), onPrimary) >= 20);

        // The date picker's days and their names are readable on its
        // surface (the grid's and the row's own texts were black on the
        // dark theme's).
        QMetaObject::invokeMethod(findItem(window.contentItem(), "fromButton"), "clicked");
        QObject *picker = dialog->findChild<QObject *>("datePicker");
        QVERIFY(picker);
        QTRY_VERIFY(picker->property("opened").toBool());
        QTest::qWait(400);
        const QImage pickerShot = window.grabWindow();
        for (const char *name : {"day_15", "weekday_1"}) {
            QQuickItem *text = findItem(window.contentItem(), name);
            QVERIFY2(text, name);
            const QRect textBox = text->mapRectToScene(QRectF(0, 0, text->width(), text->height())).toAlignedRect();
            const QRgb under = commonColour(pickerShot, textBox);
            QVERIFY2(nearColour(under, surface, 4), qPrintable(QColor(under).name()));
            double best = 1;
            for (int y = textBox.top(); y <= textBox.bottom(); ++y)
                for (int x = textBox.left(); x <= textBox.right(); ++x)
                    best = std::max(best, contrastRatio(pickerShot.pixel(x, y), under));
            QVERIFY2(best >= 3, qPrintable(QStringLiteral("%1: contrast %2").arg(name).arg(best)));
        }
    }
};

QTEST_MAIN(HistoryViewsTest)
#include "history_views_test.moc"
