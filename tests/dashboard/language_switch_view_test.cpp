// A change of language reaches every text on screen: each dashboard page,
// the history cards and the new-ticket form are shown in English, switched
// to Arabic, and no text may still read as the English of a key that the
// Arabic table translates (a text written into the view, or a binding that
// is not evaluated again, both leave one behind).
#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "ui/screens/dashboard_screen.h"
#include "ui/screens/support_tickets_list_screen.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include "quick_items.h"
#include "view_loader.h"

using namespace quorvel;
using quorvel::test::findItem;

namespace {

QJsonObject table(const QString &code)
{
    QFile file(QStringLiteral(":/assets/translations/%1.json").arg(code));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no translation table %s", qPrintable(code));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The English texts whose key the other table translates differently.
QSet<QString> translatedEnglish(const QString &code)
{
    const QJsonObject english = table(QStringLiteral("en"));
    const QJsonObject other = table(code);
    QSet<QString> texts;
    for (auto it = english.begin(); it != english.end(); ++it) {
        const QString text = it.value().toString().trimmed();
        // Texts with arguments are never shown as they stand; one letter
        // says nothing.
        if (text.size() < 2 || text.contains(u'%') || !other.contains(it.key()))
            continue;
        if (other.value(it.key()).toString().trimmed() != text)
            texts.insert(text);
    }
    return texts;
}

// What a text item shows, with decoration around the words taken off: a
// leading pictogram or emoji ("💻 Get the Desktop App") and the part before
// a colon ("To: Desk").
QStringList wordsOf(const QString &shown)
{
    static const QRegularExpression leading(QStringLiteral("^[^\\p{L}]+"));
    QString text = shown.trimmed();
    text.remove(leading);
    QStringList out{text, text.section(QStringLiteral(": "), 0, 0)};
    if (text.endsWith(u':'))
        out << text.chopped(1).trimmed();
    return out;
}

// Every visible text, placeholder and combo box text under `root` that
// still reads as English.
QStringList englishLeft(QQuickItem *root, const QSet<QString> &english)
{
    QStringList found;
    quorvel::test::searchVisualTree<QQuickItem>(root, [&](QQuickItem *item) -> QQuickItem * {
        // The header's user name is data; with nobody signed in it holds
        // its stand-in "User".
        if (!item->isVisible() || item->opacity() <= 0 || item->objectName() == QLatin1String("displayName"))
            return nullptr;
        for (const char *property : {"text", "placeholderText", "displayText"}) {
            const QVariant value = item->property(property);
            if (value.typeId() != QMetaType::QString)
                continue;
            for (const QString &words : wordsOf(value.toString())) {
                if (english.contains(words)) {
                    found << QStringLiteral("%1 \"%2\" (%3)").arg(QString::fromLatin1(item->metaObject()->className()),
                                                                  value.toString(), item->objectName());
                    break;
                }
            }
        }
        return nullptr;
    });
    found.removeDuplicates();
    return found;
}

} // namespace

class LanguageSwitchViewTest : public QObject {
    Q_OBJECT

    QQmlEngine engine;
    QSet<QString> english;

    std::unique_ptr<QObject> create(const QString &file, QQuickWindow &window, int width,
                                    const QVariantMap &properties = {})
    {
        std::unique_ptr<QObject> object = test::createView(engine, file, window, width, properties);
        if (!object)
            return nullptr;
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return nullptr;
        return object;
    }

    // Switches to Arabic and back to English when the scope ends.
    [[nodiscard]] auto arabic()
    {
        if (!Localization::instance().setLocale(QStringLiteral("ar")))
            qWarning("Arabic could not be chosen");
        return qScopeGuard([] { Localization::instance().setLocale(QStringLiteral("en")); });
    }

private slots:
    void initTestCase()
    {
        static MemoryPreferenceStore store;
        Localization::instance().initialize(&store, QStringLiteral("en_US"));
        engine.addImportPath(QStringLiteral("qrc:/"));
        Localization::instance().attachEngine(&engine);
        english = translatedEnglish(QStringLiteral("ar"));
        QVERIFY(english.contains(QStringLiteral("History")));
    }
    void cleanupTestCase() { Localization::instance().attachEngine(nullptr); }
    void init()
    {
        DashboardPorts::reset();
        DashboardPorts::current().unreadSupportCount = []() -> QCoro::Task<int> { co_return 0; };
    }

    // Each page of the dashboard (nobody signed in: each shows its empty or
    // failed state) with the expanded sidebar beside it.
    void dashboardPages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("name");
        QTest::newRow("history") << 0 << "transactionsScreen";
        QTest::newRow("devices") << 1 << "devicesScreen";
        QTest::newRow("send") << 2 << "sendScreen";
        QTest::newRow("friends") << 3 << "friendsScreen";
        QTest::newRow("support") << 4 << "supportTicketsListScreen";
        QTest::newRow("settings") << 5 << "settingsScreen";
    }
    void dashboardPages()
    {
        QFETCH(int, page);
        QFETCH(QString, name);
        QQuickWindow window;
        auto dashboard = create(QStringLiteral("screens/DashboardScreen.qml"), window, 1400);
        QVERIFY(dashboard);
        auto *root = qobject_cast<QQuickItem *>(dashboard.get());
        QObject *state = dashboard->property("dashboardState").value<QObject *>();
        QVERIFY(state);
        // Expanded, so the panel shows its texts and not only pictograms.
        if (state->property("isSidebarCollapsed").toBool())
            QMetaObject::invokeMethod(state, "toggleSidebar");
        QVERIFY(!state->property("isSidebarCollapsed").toBool());
        QMetaObject::invokeMethod(state, "onTabChanged", Q_ARG(int, page));
        QTRY_VERIFY(findItem(root, name));
        QVERIFY(findItem(root, QStringLiteral("sidebarPanel")));
        QVERIFY(!englishLeft(window.contentItem(), english).isEmpty()); // English to begin with
        auto back = arabic();
        QTRY_VERIFY2(englishLeft(window.contentItem(), english).isEmpty(),
                     qPrintable(englishLeft(window.contentItem(), english).join(u'\n')));
    }

    // The cards' kind and direction are kept in English in the rows (search
    // and filters read them) and shown in the reader's language.
    void historyCards()
    {
        const QVariantMap file{{"row", QVariantMap{}}, {"status", "Completed"}, {"type", "File Transfer"},
                               {"destination", "To: Desk, Laptop"}, {"when", "2026-12-01 / 10:00"}, {"expired", false},
                               {"preview", QVariantList{QVariantMap{{"text", "report.pdf"}, {"file", true}}}}, {"more", false}};
        QVariantMap text = file;
        text["type"] = "Text Transfer";
        text["preview"] = QVariantList{QVariantMap{{"text", "hello"}, {"file", false}}};
        for (const QVariantMap &card : {file, text}) {
            QQuickWindow window;
            auto view = create(QStringLiteral("widgets/TransactionCard.qml"), window, 700, {{"card", card}});
            QVERIFY(view);
            auto *root = qobject_cast<QQuickItem *>(view.get());
            QCOMPARE(findItem(root, "cardType")->property("text").toString(), card["type"].toString());
            QCOMPARE(findItem(root, "cardDestination")->property("text").toString(), QStringLiteral("To: Desk, Laptop"));
            auto back = arabic();
            QTRY_VERIFY2(englishLeft(root, english).isEmpty(), qPrintable(englishLeft(root, english).join(u'\n')));
            // The device names stay as they came.
            QCOMPARE(findItem(root, "cardDestination")->property("text").toString(),
                     Localization::instance().tr(QStringLiteral("transaction_details.to")) + QStringLiteral(": Desk, Laptop"));
        }
    }

    // The form open while the language changes: its labels and the chosen
    // category follow.
    void newTicketForm()
    {
        SupportTicketsListState listState;
        QQuickWindow window;
        auto form = create(QStringLiteral("widgets/SupportNewTicketForm.qml"), window, 700,
                           {{"listState", QVariant::fromValue<QObject *>(&listState)}});
        QVERIFY(form);
        auto *root = qobject_cast<QQuickItem *>(form.get());
        QQuickItem *category = findItem(root, QStringLiteral("categoryBox"));
        QVERIFY(category);
        const QString before = category->property("displayText").toString();
        QVERIFY(!before.isEmpty());
        auto back = arabic();
        QTRY_VERIFY2(englishLeft(root, english).isEmpty(), qPrintable(englishLeft(root, english).join(u'\n')));
        QCOMPARE(category->property("displayText").toString(),
                 Localization::instance().tr(listState.categoryLabelKey(listState.property("selectedCategory").toString())));
        QVERIFY(category->property("displayText").toString() != before);
    }
};

QTEST_MAIN(LanguageSwitchViewTest)
#include "language_switch_view_test.moc"
