// The account views load in the app's QML module without a warning, and the
// sign-in and registration pages lay out by width.
#include <QScopeGuard>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <memory>

#include "quick_items.h"

#include "core/app_theme.h"
#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "providers/theme_provider.h"
#include "ui/widgets/profile_completion.h"

namespace {

using quorvel::test::findItem;

// Loads the app's account screens and the profile completion dialog from the resource bundle and
// checks them: each loads with no QML warning, pictures are decoded, the theme toggle steps
// through its modes, and layouts switch at given widths and locales. View holds one engine, window
// and created object per test and collects every engine warning. Its load must be called before
// any item lookup, and findItem then walks the returned item by object name. Members are destroyed
// in reverse declaration order, so the created object goes before the window and the engine.
// Localization and theme are process-wide instances, so the tests that change them put them back.
struct View {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QList<QQmlError> warnings;

    // Returns null when the component is not ready, after printing its error text, or when the
    // created root is not a QQuickItem. The window is sized to width by 820, and the root is
    // parented to its content item and given the same size, so a row's width of 899 reaches the
    // page as 899.
    QQuickItem *load(const QString &file, const QVariantMap &properties, int width = 1280)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Engine warnings arrive through this signal instead of failing the test, so they are kept
        // here for viewsLoad to compare against an empty list.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &w) { warnings += w; });
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/") + file));
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return nullptr;
        }
        window.resize(width, 820);
        object.reset(component.createWithInitialProperties(properties));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        if (item) {
            item->setParentItem(window.contentItem());
            item->setSize(QSizeF(width, 820));
        }
        return item;
    }
};

} // namespace

class AccountViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Layouts are measured with the words and the style the user sees.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // Static so the store handed over by address still exists after this function returns, for
        // the whole run.
        static quorvel::MemoryPreferenceStore store;
        quorvel::Localization::instance().initialize(&store, QStringLiteral("en_US"));
    }

    void viewsLoad_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVariantMap>("properties");
        QTest::newRow("sign-in") << "screens/LoginScreen.qml" << QVariantMap{};
        QTest::newRow("registration") << "screens/RegisterScreen.qml" << QVariantMap{};
        QTest::newRow("password reset") << "screens/ForgotPasswordScreen.qml" << QVariantMap{};
        // The code-entry row is the only one given six initial properties. The confirmation and
        // two-factor rows pass a single address, and the rest pass none.
        QTest::newRow("code entry")
            << "screens/OTPVerificationScreen.qml"
            << QVariantMap{{"email", "a@x.test"}, {"type", "registration"}, {"cardTitle", "t"}, {"subtitle", "s"},
                           {"description", "d"}, {"returnRoute", "/auth"}};
        QTest::newRow("e-mail confirmation") << "screens/EmailConfirmationScreen.qml" << QVariantMap{{"email", "a@x.test"}};
        QTest::newRow("new address") << "screens/NewEmailConfirmationScreen.qml" << QVariantMap{{"newEmail", "b@x.test"}};
        QTest::newRow("two-factor") << "screens/TwoFactorLoginScreen.qml" << QVariantMap{{"email", "a@x.test"}};
        QTest::newRow("profile completion") << "widgets/ProfileCompletionDialog.qml" << QVariantMap{};
    }
    void viewsLoad()
    {
        QFETCH(QString, file);
        QFETCH(QVariantMap, properties);
        View view;
        QVERIFY(view.load(file, properties));
        // The short wait lets warnings raised after creation reach the list before it is read.
        QTest::qWait(50);
        // Every picture is packaged: a picture that cannot be opened fails
        // here like any other warning.
        QStringList unexpected;
        for (const QQmlError &warning : view.warnings)
            unexpected << warning.toString();
        // Comparing lists instead of checking emptiness makes a failure print each warning's text.
        QCOMPARE(unexpected, QStringList{});
    }

    // The wide sign-in and registration pages show their illustrations, not
    // the stand-in drawn for a picture that cannot be loaded.
    void illustrationsAreShown()
    {
        // Both pages load at the default width of 1280, where the side panel is shown (900 and up,
        // per sidePanelByWidth).
        for (const char *file : {"screens/LoginScreen.qml", "screens/RegisterScreen.qml"}) {
            View view;
            QQuickItem *page = view.load(QLatin1String(file), {});
            QVERIFY(page);
            QQuickItem *art = findItem(page, "authIllustration");
            QVERIFY2(art, file);
            QTRY_COMPARE(art->property("status").toInt(), 1); // Image.Ready
            // A positive source width means a real picture was decoded, not only that loading
            // finished.
            QVERIFY(art->property("sourceSize").toSize().width() > 0);
        }
    }

    // The toggle shows the mode, so its first step from "system" (to light)
    // is visible even on a light desktop, where no colour changes.
    void themeToggleShowsEveryStepOfTheCycle()
    {
        auto &theme = quorvel::ThemeProvider::instance();
        // The theme provider outlives each View, so the mode is set here first and must be System
        // again at the end, as the last comparison checks.
        theme.setThemeMode(quorvel::ThemeProvider::System);
        View view;
        QQuickItem *page = view.load("screens/LoginScreen.qml", {});
        QVERIFY(page);
        QQuickItem *toggle = findItem(page, "themeToggle");
        QVERIFY(toggle);
        QStringList shown{toggle->property("text").toString()};
        // Three clicks walk the whole cycle. Each step waits until the text differs from the one
        // before, so a click that leaves the text unchanged times out here instead of recording a
        // duplicate.
        for (int i = 0; i < 3; ++i) {
            QMetaObject::invokeMethod(toggle, "clicked");
            QTRY_VERIFY(toggle->property("text").toString() != shown.last());
            shown << toggle->property("text").toString();
        }
        // Four entries: the starting icon name plus one per click, ending where it began.
        QCOMPARE(shown, (QStringList{"brightness_auto", "light_mode", "dark_mode", "brightness_auto"}));
        QCOMPARE(theme.themeMode(), quorvel::ThemeProvider::System);
    }

    // Opening the country list does not move the button below it, and the
    // referral field shows its error with the red border of the others.
    void profileFormKeepsItsLayout()
    {
        View view;
        QQuickItem *dialog = view.load("widgets/ProfileCompletionDialog.qml", {}, 600);
        QVERIFY(dialog);
        // The window is shown and exposed before positions are read in scene coordinates.
        view.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view.window));
        auto *profile = dialog->findChild<quorvel::ProfileCompletionController *>();
        QQuickItem *button = findItem(dialog, "submitButton");
        QQuickItem *frame = findItem(dialog, "referralFrame");
        QVERIFY(profile && button && frame);
        QTRY_VERIFY(button->height() > 0);
        // The button's top-left in scene coordinates before the list opens. Any shift caused by
        // the opened list would change it.
        const QPointF before = button->mapToScene(QPointF(0, 0));
        profile->togglePanel();
        // Fixed wait so that the opening list and any layout pass finish before the position is
        // read again.
        QTest::qWait(100);
        QCOMPARE(button->mapToScene(QPointF(0, 0)), before);

        // The colour is read through the frame's grouped border object before submitting, as the
        // idle reference.
        const QColor idle = frame->property("border").value<QObject *>()->property("color").value<QColor>();
        profile->submit(); // nothing chosen: every field is in error
        // The hear-about error is waited on as the sign that validation has run. The referral
        // frame must then use the theme's error colour.
        QTRY_VERIFY(!profile->hearAboutError().isEmpty());
        const QColor error = frame->property("border").value<QObject *>()->property("color").value<QColor>();
        QVERIFY(error != idle);
        QCOMPARE(error, quorvel::AppTheme::instance().colors().value("error").value<QColor>());
    }

    void sidePanelByWidth_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("panel");
        // 899 and 900 bracket the threshold on both pages: the panel is hidden below 900 and shown
        // from 900 on.
        QTest::newRow("sign-in 899") << "screens/LoginScreen.qml" << 899 << false;
        QTest::newRow("sign-in 900") << "screens/LoginScreen.qml" << 900 << true;
        QTest::newRow("registration 899") << "screens/RegisterScreen.qml" << 899 << false;
        QTest::newRow("registration 900") << "screens/RegisterScreen.qml" << 900 << true;
    }
    void sidePanelByWidth()
    {
        QFETCH(QString, file);
        QFETCH(int, width);
        QFETCH(bool, panel);
        View view;
        QQuickItem *page = view.load(file, {}, width);
        QVERIFY(page);
        QQuickItem *side = findItem(page, "sidePanel");
        QVERIFY(side);
        QCOMPARE(side->isVisible(), panel);
    }

    // Side by side, the password fields still show their whole hint, in
    // English and in languages with longer words.
    void passwordHintsFit_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("width");
        // Five locales at two widths give ten rows. 769 is the narrowest width where the fields
        // stand side by side, per passwordFieldsStackWhenCompact.
        for (const char *locale : {"en", "de", "ru", "fr", "ar"}) {
            QTest::addRow("%s 769", locale) << QString::fromLatin1(locale) << 769;
            QTest::addRow("%s 1280", locale) << QString::fromLatin1(locale) << 1280;
        }
    }
    void passwordHintsFit()
    {
        QFETCH(QString, locale);
        QFETCH(int, width);
        auto &localization = quorvel::Localization::instance();
        QVERIFY(localization.setLocale(locale));
        // QVERIFY returns from the function on failure, so this guard is what puts English back
        // before the next row.
        auto restore = qScopeGuard([&] { localization.setLocale(QStringLiteral("en")); });
        View view;
        QQuickItem *page = view.load("screens/RegisterScreen.qml", {}, width);
        QVERIFY(page);
        view.window.show();
        // The window is shown and exposed before hint widths and truncation are read.
        QVERIFY(QTest::qWaitForWindowExposed(&view.window));
        for (const char *name : {"passwordField", "confirmPasswordField"}) {
            QQuickItem *box = findItem(page, name);
            QVERIFY(box);
            QQuickItem *hint = findItem(box, "hintText");
            QVERIFY(hint);
            QTRY_VERIFY(hint->width() > 0);
            QVERIFY(hint->isVisible());
            // The message names the field, the hint text and the width it got, for example
            // passwordField: "…" cut off in 180 px.
            QVERIFY2(!hint->property("truncated").toBool(),
                     qPrintable(QStringLiteral("%1: \"%2\" cut off in %3 px").arg(name, hint->property("text").toString()).arg(hint->width())));
        }
    }

    void passwordFieldsStackWhenCompact_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sideBySide");
        // At 768 the fields stack. From 769 up they sit in one row.
        QTest::newRow("768 compact") << 768 << false;
        QTest::newRow("769") << 769 << true;
        QTest::newRow("899") << 899 << true;
    }
    void passwordFieldsStackWhenCompact()
    {
        QFETCH(int, width);
        QFETCH(bool, sideBySide);
        View view;
        QQuickItem *page = view.load("screens/RegisterScreen.qml", {}, width);
        QVERIFY(page);
        QQuickItem *password = findItem(page, "passwordField");
        QQuickItem *confirm = findItem(page, "confirmPasswordField");
        QVERIFY(password && confirm);
        view.window.show();
        // Layouts settle when the window polishes.
        QTRY_VERIFY(password->width() > 0 && QTest::qWaitForWindowExposed(&view.window));
        // Side by side means an equal y, and the next line checks equal x when stacked, so a
        // layout where both or neither match fails one of the two.
        QTRY_COMPARE(qFuzzyCompare(password->y(), confirm->y()), sideBySide);
        QCOMPARE(qFuzzyCompare(password->x(), confirm->x()), !sideBySide);
    }
};

// Creates the application object that the QML engine needs and runs every private slot.
QTEST_MAIN(AccountViewsTest)
#include "account_views_test.moc"
