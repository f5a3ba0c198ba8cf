// The history page and its filter dialog load without a QML warning in
// both width bands and both themes, show one card per row of the page, and
// show a sender's markup as plain text.
#include "providers/theme_provider.h"
#include "ui/screens/transactions_screen.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

#include "quick_items.h"

using namespace quorvel;
using quorvel::test::findItem;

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
};

QTEST_MAIN(HistoryViewsTest)
#include "history_views_test.moc"
