// Pictures of every message bar kind over the dashboard, light and dark,
// wide and compact (one picture each, the bottom of the window for every
// bar stacked), and one whole window in Arabic. For review; run under Xvfb:
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb
//       build/bin/bar_screenshots docs/screenshots
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QQuickWindow>
#include <QTest>

#include "app_environment.h"
#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "providers/theme_provider.h"
#include "shell_test_support.h"
#include "startup.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Height in logical pixels of the strip cut from the bottom of the window for each bar; the sheet
// stacks one strip per sample.
constexpr int kStrip = 120;

QList<DialogHost::Bar> samples()
{
    using H = DialogHost;
    // Each sample stays up until it is removed, so it is still on screen when the window is
    // grabbed; shootBars clears it before showing the next.
    const int untilRemoved = H::kUntilRemoved;
    return {
        {.text = QStringLiteral("Text copied"), .durationMs = untilRemoved},
        {.text = QStringLiteral("Opening report.pdf..."), .kind = H::Info, .durationMs = untilRemoved},
        {.text = QStringLiteral("Password updated"), .kind = H::Success, .durationMs = untilRemoved,
         .icon = QStringLiteral("check_circle"), .floating = true},
        {.text = QStringLiteral("File saved"), .kind = H::Success, .secondLine = QStringLiteral("quarterly report (final).pdf"),
         .durationMs = untilRemoved, .floating = true, .color = QColor(0xFF166534), .actionLabel = QStringLiteral("Show in Folder")},
        {.text = QStringLiteral("Download failed: Failed to download file: HTTP 404"), .kind = H::Error, .durationMs = untilRemoved,
         .icon = QStringLiteral("error"), .floating = true},
        {.text = QStringLiteral("Please enter a device name"), .kind = H::Warning, .durationMs = untilRemoved},
        {.text = QStringLiteral("Downloading report.pdf"), .kind = H::Progress, .durationMs = untilRemoved, .floating = true},
        {.text = QStringLiteral("Saving 3 of 5 files"), .kind = H::Progress, .durationMs = untilRemoved, .floating = true,
         .progress = 0.6},
    };
}

void settle(int ms) { QTest::qWait(ms); }

// Shows the samples one at a time, grabs the window after each, and stacks the bottom strips into
// one sheet. With eight samples the sheet is 960 logical pixels tall; a 1280-wide window at ratio
// 2 gives a 2560 by 1920 image.
bool shootBars(const QString &folder, QQuickWindow *window, const QString &name)
{
    const QList<DialogHost::Bar> bars = samples();
    const qreal dpr = window->devicePixelRatio();
    // The image is sized in device pixels, but its device pixel ratio is set so the painter draws
    // in logical coordinates.
    QImage sheet(QSize(window->width(), kStrip * int(bars.size())) * dpr, QImage::Format_RGB32);
    sheet.setDevicePixelRatio(dpr);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int row = 0;
    for (const DialogHost::Bar &bar : bars) {
        // Clearing first makes the new bar come up at once instead of waiting behind the previous
        // one.
        DialogHost::instance().clearBars();
        DialogHost::instance().showBar(bar);
        settle(400);
        const QImage shot = window->grabWindow();
        // grabWindow returns device pixels, so the strip is scaled by dpr; at height 800 and ratio
        // 1 it spans y 680 to 800.
        const QRect strip(0, int((window->height() - kStrip) * dpr), int(window->width() * dpr), int(kStrip * dpr));
        // The destination is logical, since the sheet carries the ratio.
        painter.drawImage(QPoint(0, row * kStrip), shot.copy(strip));
        ++row;
    }
    painter.end();
    // Leaves the queue empty for the next size or theme.
    DialogHost::instance().clearBars();
    const QString path = QDir(folder).filePath(name);
    const bool saved = sheet.save(path);
    qInfo("%s %s", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

} // namespace

// Runs a light pass and a dark pass, each with a new preference store, host and startup, and
// writes a wide and a compact sheet per pass. Only the light pass adds the Arabic picture. Returns
// 1 if any save failed.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Without an argument the pictures go to the current directory.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    bool ok = true;

    FakeBackend backend;
    backend.user = GateUser{QStringLiteral("u1"), QStringLiteral("ann@example.com"), true};
    backend.deviceRegistered = true;
    Shell::setBackend(&backend);

    for (bool dark : {false, true}) {
        // A new store per pass, so theme_mode holds only this pass's value.
        auto store = std::make_shared<MemoryPreferenceStore>();
        store->values.insert(QStringLiteral("theme_mode"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
        PreferenceStore::setApp(store);
        ThemeProvider::instance().setThemeMode(dark ? ThemeProvider::Dark : ThemeProvider::Light);
        // Without the reset, the route could already read /dashboard from the previous pass and
        // the wait below would end too early.
        Navigator::instance().reset();
        FakeHost host;
        AppEnvironment env(&host.context);
        runStartup({}, env);
        // A timeout only warns; the pictures are still taken.
        if (!QTest::qWaitFor([] { return Navigator::instance().currentRoute() == QLatin1String("/dashboard"); }, 8000))
            qWarning("the dashboard did not come up");
        host.window->show();
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (bool compact : {false, true}) {
            const QSize size = compact ? QSize(420, 760) : QSize(1280, 800);
            host.window->resize(size);
            // The X server takes its time with a resize; wait until frames have the new size.
            QQuickWindow *window = host.window.get();
            // The grabbed frame is in device pixels, so it is compared with the requested size
            // times the ratio.
            if (!QTest::qWaitFor([&] { return window->grabWindow().size() == size * window->devicePixelRatio(); }, 5000))
                qWarning("the window kept its old size");
            settle(600);
            // shootBars comes first in the && so every sheet is still written after an earlier
            // failure.
            ok = shootBars(folder, host.window.get(),
                           QStringLiteral("plumbing-bar-%1-%2.png").arg(theme, compact ? QStringLiteral("compact")
                                                                                      : QStringLiteral("wide")))
                 && ok;
        }
        if (!dark) {
            Localization::instance().setLocale(QStringLiteral("ar"));
            // Back to the wide size for the Arabic picture; the settle below gives the resize and
            // the bar time to appear.
            host.window->resize(QSize(1280, 800));
            DialogHost::instance().showBar({.text = QStringLiteral("تم حفظ الملف"),
                                            .kind = DialogHost::Success,
                                            .secondLine = QStringLiteral("report.pdf"),
                                            .durationMs = DialogHost::kUntilRemoved,
                                            .icon = QStringLiteral("check_circle"),
                                            .floating = true,
                                            .actionLabel = QStringLiteral("عرض في المجلد")});
            settle(800);
            const QString path = QDir(folder).filePath(QStringLiteral("plumbing-bar-arabic.png"));
            // The whole window is saved here, not a strip.
            const bool saved = host.window->grabWindow().save(path);
            qInfo("%s %s", saved ? "wrote" : "could not write", qPrintable(path));
            ok = saved && ok;
            DialogHost::instance().clearBars();
            // Restores English before the dark pass.
            Localization::instance().setLocale(QStringLiteral("en"));
        }
    }
    // Unset before the local backend goes out of scope.
    Shell::setBackend(nullptr);
    return ok ? 0 : 1;
}
