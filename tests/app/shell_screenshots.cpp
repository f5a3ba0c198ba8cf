// Screenshots of the splash and of the error view (forced by a failing
// start-up step), light and dark, for review. Material elevation needs a
// real X server, so run it under Xvfb:
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb
//       build/bin/shell_screenshots docs/screenshots
#include <QApplication>
#include <QDir>
#include <QQuickWindow>
#include <QTest>

#include <stdexcept>

#include "app_environment.h"
#include "providers/preference_store.h"
#include "providers/theme_provider.h"
#include "shell_test_support.h"
#include "startup.h"
#include "ui/navigator.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

class FailingRootEnvironment final : public AppEnvironment {
public:
    using AppEnvironment::AppEnvironment;
    void startRootView() override { throw std::runtime_error("the backend settings could not be read"); }
};

bool shoot(const QString &folder, const QString &name, bool dark, bool failing, int waitMs)
{
    auto store = std::make_shared<MemoryPreferenceStore>();
    store->values.insert(QStringLiteral("theme_mode"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
    PreferenceStore::setApp(store);
    ThemeProvider::instance().setThemeMode(dark ? ThemeProvider::Dark : ThemeProvider::Light);
    Navigator::instance().reset();

    FakeHost host;
    std::unique_ptr<AppEnvironment> env = failing ? std::make_unique<FailingRootEnvironment>(&host.context)
                                                  : std::make_unique<AppEnvironment>(&host.context);
    runStartup({}, *env);
    QTest::qWait(waitMs);
    const QImage image = host.window->grabWindow();
    const QString path = QDir(folder).filePath(name);
    const bool saved = !image.isNull() && image.save(path);
    qInfo("%s %s", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    bool ok = true;
    for (bool dark : {false, true}) {
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The splash has faded in after 600 ms and leaves after 1.5 s.
        ok = shoot(folder, QStringLiteral("shell-splash-%1.png").arg(theme), dark, false, 1000) && ok;
        ok = shoot(folder, QStringLiteral("shell-fallback-%1.png").arg(theme), dark, true, 600) && ok;
    }
    return ok ? 0 : 1;
}
