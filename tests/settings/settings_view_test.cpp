// The settings page's view by width: the page's compact class and the
// fields' own, the column's widest form, the name fields' limit with their
// counter, the read-only address, and the appearance rows following the
// shared theme mode.
#include "providers/preference_store.h"
#include "providers/theme_provider.h"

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

struct ShownPage {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QQuickItem *screen = nullptr;

    bool open(int width)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/SettingsScreen.qml")));
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return false;
        }
        window.resize(width, 900);
        object.reset(component.create());
        screen = qobject_cast<QQuickItem *>(object.get());
        if (!screen)
            return false;
        screen->setParentItem(window.contentItem());
        screen->setSize(QSizeF(width, 900));
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    QQuickItem *item(const char *name) const { return findItem(screen, QString::fromLatin1(name)); }
};

} // namespace

class SettingsViewTest : public QObject {
    Q_OBJECT
    MemoryPreferenceStore store;

private slots:
    void initTestCase() { ThemeProvider::instance().setStore(&store); }

    void layoutByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compactPage");
        QTest::addColumn<bool>("compactFields");
        QTest::newRow("580") << 580 << true << true;
        QTest::newRow("650") << 650 << true << false;
        QTest::newRow("700") << 700 << true << false;
        QTest::newRow("800") << 800 << false << false;
        QTest::newRow("1600") << 1600 << false << false;
    }
    void layoutByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, compactPage);
        QFETCH(bool, compactFields);
        ShownPage page;
        QVERIFY(page.open(width));
        QCOMPARE(page.screen->property("isMobile").toBool(), compactPage);
        QQuickItem *section = page.item("accountDetailsSection");
        QVERIFY(section);
        QCOMPARE(section->property("isMobile").toBool(), compactPage);
        QQuickItem *firstName = page.item("firstNameField");
        QVERIFY(firstName);
        QCOMPARE(firstName->property("compactStyle").toBool(), compactFields);
        // Compact: one column, so the last name stands under the first name;
        // wide: beside it.
        QQuickItem *lastName = page.item("lastNameField");
        QVERIFY(lastName);
        const QPointF a = firstName->mapToScene({0, 0}), b = lastName->mapToScene({0, 0});
        QCOMPARE(qFuzzyCompare(a.x(), b.x()), compactPage);
        QVERIFY(compactPage ? b.y() > a.y() : qFuzzyCompare(a.y(), b.y()));
        QQuickItem *column = page.item("settingsColumn");
        QVERIFY(column);
        QVERIFY(column->width() <= 1000);
        QVERIFY(column->width() >= (compactPage ? width - 2 * 16 - 20 : qMin(width, 1000) - 2 * 24 - 20));
        // No signed-in user: the card shows the person pictogram and the
        // stand-in name.
        QCOMPARE(page.item("avatarInitials")->isVisible(), false);
        QCOMPARE(page.item("profileName")->property("text").toString(), QStringLiteral("settings.user_name"));
    }

    void nameFieldsStopAtFiftyAndTheAddressIsReadOnly()
    {
        ShownPage page;
        QVERIFY(page.open(1200));
        QQuickItem *firstName = page.item("firstNameField");
        auto *field = qvariant_cast<QQuickItem *>(firstName->property("field"));
        QVERIFY(field);
        field->forceActiveFocus();
        for (const char c : QByteArray(49, 'a') + "bc")
            QTest::keyClick(&page.window, c);
        QCOMPARE(field->property("text").toString(), QString(49, QLatin1Char('a')) + QLatin1Char('b'));
        QQuickItem *counter = findItem(firstName, QStringLiteral("lengthCounter"));
        QCOMPARE(counter->property("text").toString(), QStringLiteral("50/50"));
        // The typed text reached the page's state.
        QObject *state = qvariant_cast<QObject *>(page.screen->property("settingsState"));
        QCOMPARE(state->property("firstName").toString().size(), 50);

        QQuickItem *email = page.item("emailField");
        auto *emailInput = qvariant_cast<QQuickItem *>(email->property("field"));
        QVERIFY(emailInput->property("readOnly").toBool());
        QVERIFY(!findItem(email, QStringLiteral("lengthCounter"))->isVisible());
        QCOMPARE(page.item("hearAboutField")->property("value").toString(), QStringLiteral("settings.not_specified"));
    }

    // Every dialog of the page builds, in each of its first states.
    void dialogsLoad_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVariantMap>("properties");
        QTest::newRow("e-mailed code") << "EmailCodeDialog.qml" << QVariantMap{{"email", "ann@x.test"}, {"type", "twoFactorSetup"}};
        QTest::newRow("authenticator, set-up") << "AuthenticatorDialog.qml" << QVariantMap{{"email", "ann@x.test"}};
        QTest::newRow("authenticator, removal") << "AuthenticatorDialog.qml"
                                                << QVariantMap{{"totpEnabled", true}, {"existingFactorId", "f"}};
        QTest::newRow("removal code") << "RemovalCodeDialog.qml" << QVariantMap{};
        QTest::newRow("centred message") << "CenteredMessageDialog.qml"
                                         << QVariantMap{{"icon", "error"}, {"tone", "red"}, {"titleKey", "settings.setup_error"}};
        QTest::newRow("password") << "ChangePasswordDialog.qml" << QVariantMap{};
        QTest::newRow("e-mail") << "ChangeEmailDialog.qml" << QVariantMap{{"currentEmail", ""}};
        QTest::newRow("e-mail code") << "EmailChangeCodeDialog.qml" << QVariantMap{{"newEmail", "b@x.test"}, {"password", "p"}};
        QTest::newRow("sign out everywhere") << "SignOutAllDialog.qml" << QVariantMap{{"narrow", true}};
        QTest::newRow("delete warning") << "DeleteAccountWarningDialog.qml" << QVariantMap{};
        QTest::newRow("delete") << "DeleteAccountDialog.qml" << QVariantMap{};
        QTest::newRow("bug report") << "qrc:/Quorvel/ui/widgets/BugReportDialog.qml" << QVariantMap{};
        QTest::newRow("e-mail sent") << "EmailChangeSentMessage.qml" << QVariantMap{{"email", "b@x.test"}};
    }
    void dialogsLoad()
    {
        QFETCH(QString, file);
        QFETCH(QVariantMap, properties);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        const QUrl url = file.startsWith(QLatin1String("qrc:")) ? QUrl(file)
                                                                 : QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/settings/") + file);
        QQmlComponent component(&engine, url);
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> dialog(component.createWithInitialProperties(properties));
        QVERIFY2(dialog, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(dialog.get());
        QVERIFY(item->implicitWidth() > 0);
        QVERIFY(item->implicitHeight() > 0);
    }

    void appearanceRowsFollowTheThemeMode()
    {
        ThemeProvider &theme = ThemeProvider::instance();
        theme.setThemeMode(ThemeProvider::System);
        ShownPage page;
        QVERIFY(page.open(1200));
        auto mark = [&](int row) {
            return findItem(page.item(qPrintable(QStringLiteral("themeRow%1").arg(row))), QStringLiteral("themeMark"))
                ->property("name")
                .toString();
        };
        QCOMPARE(mark(2), QStringLiteral("check_circle"));
        QCOMPARE(mark(1), QStringLiteral("radio_button_unchecked"));
        QQuickItem *dark = page.item("themeRow1");
        QVERIFY(QMetaObject::invokeMethod(dark, "clicked"));
        QCOMPARE(theme.themeMode(), ThemeProvider::Dark);
        QCOMPARE(store.readString(ThemeProvider::kPreferenceKey), std::optional<QString>(QStringLiteral("dark")));
        QCOMPARE(mark(1), QStringLiteral("check_circle"));
        // Changed elsewhere (the sidebar's toggle): the mark moves here too.
        theme.toggleTheme();
        QCOMPARE(mark(1), QStringLiteral("radio_button_unchecked"));
        QCOMPARE(mark(2), QStringLiteral("check_circle"));
    }
};

QTEST_MAIN(SettingsViewTest)
#include "settings_view_test.moc"
