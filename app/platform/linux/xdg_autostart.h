// Start at login on Linux: an XDG autostart desktop entry. Its Exec line
// is escaped by the desktop-entry rules, so no path can expand a field
// code, split into other arguments, or reach a shell.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "platform/launch_at_startup.h"

namespace quorvel {

namespace desktop_entry {
// One argument of an Exec line: quoted, with the quoting level's and the
// string level's escapes, and "%" doubled.
QString quoteExecArgument(const QString &argument);
// An Exec value as written in the file, split into its arguments; nothing
// when it is malformed or holds a field code.
std::optional<QStringList> parseExec(const QString &value);
} // namespace desktop_entry

class XdgAutostart final : public LaunchAtStartup {
public:
    // `configHome` empty: $XDG_CONFIG_HOME, else ~/.config.
    explicit XdgAutostart(QString configHome = {});

    void setup(const QString &appName, const QByteArray &executable, const QStringList &arguments) override;
    void enable() override;
    void disable() override;
    bool isEnabled() override;

    QString entryPath() const;

private:
    QString configHome_;
    QString appName_;
    std::optional<QString> executable_; // nothing: not valid UTF-8
    QStringList arguments_;
};

} // namespace quorvel
