// Pictures of the transfer details dialog and its download bars for review,
// against the in-process stand-in (a signed-in user, transfers seeded with
// uploaded files), also in Arabic (right to left), German and the dark
// theme. Material elevation needs a real X server:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb
//       build/bin/details_screenshots docs/screenshots
#include "sending_fixture.h"

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "providers/theme_provider.h"
#include "screenshot_support.h"
#include "services/upload_service.h"
#include "ui/dialog_host.h"
#include "ui/screens/transaction_details_screen.h"

#include <supabase/signed_transfer.h>

#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QUuid>

using namespace quorvel;
using namespace quorvel::test;
using namespace sendingtest;

namespace {

// The dialog is set inside a window that applies theme and direction the way the root view does.
// The overlay is not a child of the Item, so it gets its own mirroring bindings. The objectName
// "details" is what stateOf searches for, and the transaction alias lets C++ set the row shown.
const char *const kWindow = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel
// Theme and writing direction as the app's root view sets them, the
// overlay (bars, tool tips) included.
ApplicationWindow {
    id: window
    width: 760; height: 980; visible: true
    color: AppTheme.colors.background
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.primary: AppTheme.colors.primary
    Material.accent: AppTheme.colors.primary
    Material.background: AppTheme.colors.dialog
    Material.foreground: AppTheme.colors.onSurface
    property alias transaction: details.transaction
    Binding { target: window.Overlay.overlay; property: "LayoutMirroring.enabled"; value: Localization.rightToLeft }
    Binding { target: window.Overlay.overlay; property: "LayoutMirroring.childrenInherit"; value: true }
    Item {
        anchors.fill: parent
        LayoutMirroring.enabled: Localization.rightToLeft
        LayoutMirroring.childrenInherit: true
        Rectangle {
            anchors.fill: details; anchors.margins: -12; radius: 16
            color: AppTheme.colors.dialog
        }
        TransactionDetailsDialog {
            id: details
            objectName: "details"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24; width: 600; height: 880
        }
        DialogLayer { anchors.fill: parent }
    }
}
)";

// Uploads small files under the keys the sender derives from their names
// and seeds a transfer of them; answers its id.
QString seedFiles(SendingFixture &s, const QStringList &names)
{
    // For each name the loop asks for a signed upload address, writes a 64 KiB file of 'q' bytes
    // into the fixture directory, uploads it with PUT and collects the returned key.
    QStringList keys;
    for (const QString &name : names) {
        auto signedUpload = finish(UploadService::instance().getSignedUploadUrl(name, "application/octet-stream"));
        const QString path = s.dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        file.write(QByteArray(64 * 1024, 'q'));
        file.close();
        finish(supabase::putFile(QUrl(signedUpload->value->signedUrl), path, "application/octet-stream"));
        keys << signedUpload->value->key;
    }
    // A fresh random id without braces, so each run seeds a new transfer.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Names are joined with " | " and keys with a comma, both in the same order, so the nth key
    // belongs to the nth name.
    s.backend.control("POST", "/__test/seed/transfers",
                      QJsonObject{{"id", id}, {"sender_id", s.userId}, {"kind", "file"}, {"file_name", names.join(" | ")},
                                  {"r2_key", keys.join(",")}});
    return id;
}

// Builds a map shaped like a history row. It was created an hour ago and expires three days later;
// for example, at 12:30 UTC the date and time read 11:30. Size is a fixed string chosen by type.
QVariantMap historyRow(const QString &id, const QString &type, const QStringList &lines, const QString &text = {})
{
    const QDateTime created = QDateTime::currentDateTimeUtc().addSecs(-3600);
    return {{"id", id},
            {"status", "Completed"},
            {"display_info", "To: Desk, Phone"},
            {"target_count", 2},
            {"type", type},
            {"date", created.toString("yyyy-MM-dd")},
            {"time", created.toString("HH:mm")},
            {"size", type == "Text Transfer" ? "48 B" : "768.0 KB"},
            {"created_at", created.toString(Qt::ISODateWithMs)},
            {"expires_at", created.addDays(3).toString(Qt::ISODateWithMs)},
            {"content_lines", lines},
            {"text_payload", text}};
}

// Reads the detailsState property of the object named "details"; it answers null if that object is
// not found.
TransactionDetailsDialogState *stateOf(QQuickWindow *window)
{
    QObject *details = findNamed(window, "details");
    return details ? details->property("detailsState").value<TransactionDetailsDialogState *>() : nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The Controls style must be chosen before any QML that imports QtQuick.Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    ScreenshotSet shots(argc, argv, QStringLiteral("receiving"), 700);
    SendingFixture s;
    QTemporaryDir home;
    // HOME points at a temporary directory, so anything written under the home directory during
    // the run goes there.
    qputenv("HOME", home.path().toUtf8());
    auto store = std::make_shared<MemoryPreferenceStore>();
    // An in-memory store is set as the app store before Localization is given it, so locale
    // choices are not persisted.
    PreferenceStore::setApp(store);
    ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    Localization::instance().initialize(store.get(), QStringLiteral("en_US"));

    QStringList names;
    // Twelve names with spaces, parentheses, digits and a double extension.
    for (const char *name : {"Quarterly report.pdf", "Budget 2026.xlsx", "Team photo.jpg", "Minutes.docx", "Floor plan.png",
                             "Contract (signed).pdf", "Logo.svg", "Notes.md", "Archive.tar.gz", "Invoice 1042.pdf",
                             "Slides.pptx", "Schedule.csv"})
        names << QString::fromLatin1(name);
    // The files are seeded once, and every file-transfer shot below reuses this id.
    const QString filesId = seedFiles(s, names);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    Localization::instance().attachEngine(&engine);
    engine.loadData(kWindow);
    // rootObjects() is empty when loading fails, so value(0) yields null and the run stops.
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        qFatal("the window did not load");

    window->setProperty("transaction", historyRow(filesId, "File Transfer", names));
    shots.shoot(window, QStringLiteral("details-files"));

    const QString text = QStringLiteral("See you at the station at 5 — bring the tickets, please.");
    window->setProperty("transaction", historyRow(QStringLiteral("t-text"), "Text Transfer", {text}, text));
    shots.shoot(window, QStringLiteral("details-text"));

    // A single download held at its download address: the progress bar,
    // then the success bar once it lands.
    window->setProperty("transaction", historyRow(filesId, "File Transfer", names));
    QTest::qWait(300);
    // A 3 s delay on the download-url function keeps the download waiting for its address, so the
    // progress bar is still on screen when it is shot.
    s.backend.fault({{"path", "/functions/v1/download-url"}, {"delay_ms", 3000}});
    stateOf(window)->downloadFile(names.first());
    shots.shoot(window, QStringLiteral("progress-bar"), 800);
    // Waits up to 10 s for the success bar. A timeout only marks the run failed, and shooting goes
    // on.
    if (!QTest::qWaitFor([] { return DialogHost::instance().currentBar()
                                      && DialogHost::instance().currentBar()->kind() == DialogHost::Success; },
                         10000))
        shots.markFailed();
    shots.shoot(window, QStringLiteral("success-bar"), 500);
    // Bars are cleared so the next shot starts with none left from this download.
    DialogHost::instance().clearBars();

    // Download all, held the same way while the addresses are asked for.
    s.backend.fault({{"path", "/functions/v1/download-url"}, {"delay_ms", 3000}, {"times", 12}});
    stateOf(window)->downloadAllFiles(stateOf(window)->downloadAllNames());
    shots.shoot(window, QStringLiteral("download-all-bar"), 800);
    // A longer wait than for a single file, since twelve requests are delayed.
    if (!QTest::qWaitFor([] { return DialogHost::instance().currentBar()
                                      && DialogHost::instance().currentBar()->kind() == DialogHost::Success; },
                         20000))
        shots.markFailed();
    shots.shoot(window, QStringLiteral("download-all-result"), 500);
    DialogHost::instance().clearBars();

    // The files card in the other writing direction, in the longer German
    // texts, and in the dark theme; then a bar in Arabic.
    window->setProperty("transaction", historyRow(filesId, "File Transfer", names));
    // The locale changes after the row is set, so the same files card is shot in the new
    // direction.
    Localization::instance().setLocale(QStringLiteral("ar"));
    shots.shoot(window, QStringLiteral("details-files-arabic"));
    window->setProperty("transaction", historyRow(QStringLiteral("t-text"), "Text Transfer", {text}, text));
    shots.shoot(window, QStringLiteral("details-text-arabic"));
    window->setProperty("transaction", historyRow(filesId, "File Transfer", names));
    Localization::instance().setLocale(QStringLiteral("de"));
    shots.shoot(window, QStringLiteral("details-files-german"));
    // English comes back before the dark theme is set, so the dark shot differs from the first
    // only in theme.
    Localization::instance().setLocale(QStringLiteral("en"));
    ThemeProvider::instance().setThemeMode(ThemeProvider::Dark);
    shots.shoot(window, QStringLiteral("details-files-dark"));
    Localization::instance().setLocale(QStringLiteral("ar"));
    // The same 3 s hold, now under Arabic and the dark theme, for the mirrored progress bar.
    s.backend.fault({{"path", "/functions/v1/download-url"}, {"delay_ms", 3000}});
    stateOf(window)->downloadFile(names.first());
    shots.shoot(window, QStringLiteral("progress-bar-arabic-dark"), 800);
    if (!QTest::qWaitFor([] { return DialogHost::instance().currentBar()
                                      && DialogHost::instance().currentBar()->kind() == DialogHost::Success; },
                         10000))
        shots.markFailed();
    // Bars, locale, theme and the app store are reset before exit.
    DialogHost::instance().clearBars();
    Localization::instance().setLocale(QStringLiteral("en"));
    ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    PreferenceStore::setApp(nullptr);
    // The exit code comes from the screenshot set, which markFailed has flagged if a bar never
    // appeared.
    return shots.exitCode();
}
