/*
 * Keeps this application's XDG autostart entry in sync. setup() only stores the name, executable
 * and arguments. enable() writes a desktop entry whose Exec line is built from quoted arguments,
 * and disable() removes the entry. isEnabled() reads the entry back, parses its Exec line with the
 * reverse rules, and compares it with what setup() stored. runningExecutablePath() supplies the
 * executable's bytes as the kernel reports them.
 */
#include "xdg_autostart.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <stdexcept>

#include <unistd.h>

namespace quorvel {

namespace desktop_entry {

// Works in two passes. First it backslash-escapes the characters special inside quotes and wraps
// the result in quotes. Then it applies the key file's string escapes and doubles every '%'. For
// example, a"%b becomes "a\"%b" and then "a\\"%%b".
QString quoteExecArgument(const QString &argument)
{
    // The quoting level: inside double quotes, these four take a backslash.
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // The string level of the key file, then field codes.
    QString written;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\': written += QStringLiteral("\\\\"); break;
        case '\n': written += QStringLiteral("\\n"); break;
        case '\t': written += QStringLiteral("\\t"); break;
        case '\r': written += QStringLiteral("\\r"); break;
        case '%': written += QStringLiteral("%%"); break;
        default: written += c;
        }
    }
    return written;
}

namespace {

// Undoes the key file's string escapes. A trailing lone backslash, or any escape other than \s,
// \n, \t, \r or \\, makes the whole value invalid.
std::optional<QString> unescapeString(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++i >= value.size())
            return std::nullopt;
        switch (value.at(i).unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: return std::nullopt;
        }
    }
    return out;
}

} // namespace

// Reverses quoteExecArgument. It undoes the string escapes first, then scans the line while
// tracking whether it is inside quotes and inside an argument, so an empty "" still yields an
// empty argument. An unterminated quote, a bad escape or a lone '%' rejects the value.
std::optional<QStringList> parseExec(const QString &value)
{
    const std::optional<QString> line = unescapeString(value);
    if (!line)
        return std::nullopt;
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line->size(); ++i) {
        const QChar c = line->at(i);
        // The '%' check comes before the quote handling, so a single '%' rejects the line even
        // inside quotes.
        if (c == QLatin1Char('%')) {
            // Only "%%" may stand here; a field code is not this entry's.
            if (i + 1 < line->size() && line->at(i + 1) == QLatin1Char('%')) {
                current += c;
                inArgument = true;
                ++i;
                continue;
            }
            return std::nullopt;
        }
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\')) {
                if (++i >= line->size())
                    return std::nullopt;
                const QChar next = line->at(i);
                if (next != QLatin1Char('"') && next != QLatin1Char('`') && next != QLatin1Char('$')
                    && next != QLatin1Char('\\'))
                    return std::nullopt;
                current += next;
            } else {
                current += c;
            }
            continue;
        }
        // Only a space separates arguments. A run of spaces adds no empty arguments, because
        // inArgument is false between them.
        if (c == QLatin1Char(' ')) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments << current;
    return arguments;
}

} // namespace desktop_entry

// Uses ~/.config when XDG_CONFIG_HOME is unset, empty or relative.
XdgAutostart::XdgAutostart(QString configHome) : configHome_(std::move(configHome))
{
    if (configHome_.isEmpty())
        configHome_ = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome_.isEmpty() || !QDir::isAbsolutePath(configHome_))
        configHome_ = QDir::homePath() + QStringLiteral("/.config");
}

QString XdgAutostart::entryPath() const
{
    return configHome_ + QStringLiteral("/autostart/quorvel.desktop");
}

// Touches no file; it only stores what enable() writes and isEnabled() compares against. If the
// path is empty or fails UTF-8 decoding, executable_ stays empty, so enable() throws and
// isEnabled() returns false.
void XdgAutostart::setup(const QString &appName, const QByteArray &executable, const QStringList &arguments)
{
    appName_ = appName;
    arguments_ = arguments;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString path = decoder.decode(executable);
    // A desktop entry is UTF-8 text: a path that is not cannot be named in it.
    if (decoder.hasError() || executable.isEmpty())
        executable_.reset();
    else
        executable_ = path;
}

void XdgAutostart::enable()
{
    if (!executable_)
        throw std::runtime_error("the executable's path is not valid UTF-8");
    QStringList exec;
    // GLib looks the program up before it expands "%%", so a path holding
    // "%" cannot stand first: env starts it instead (a path holding "="
    // would read as an assignment to env, so that one cannot be named).
    if (executable_->contains(QLatin1Char('%'))) {
        if (executable_->contains(QLatin1Char('=')))
            throw std::runtime_error("the executable's path cannot be named in an autostart entry");
        exec << QStringLiteral("env");
    }
    exec << desktop_entry::quoteExecArgument(*executable_);
    for (const QString &argument : std::as_const(arguments_))
        exec << desktop_entry::quoteExecArgument(argument);
    // A newline in the name would end the Name key and begin a new line of the file, so each one
    // becomes a space.
    const QString name = QString(appName_).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + name
                          + QStringLiteral("\nExec=") + exec.join(QLatin1Char(' '))
                          + QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
    if (!QDir().mkpath(configHome_ + QStringLiteral("/autostart")))
        throw std::runtime_error("the autostart folder could not be made");
    // QSaveFile writes to a temporary file and replaces the entry only on commit(), so a failed
    // write leaves any earlier entry in place.
    QSaveFile file(entryPath());
    const QByteArray bytes = entry.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("the autostart entry could not be written");
}

// A missing entry already counts as disabled, so only a failed removal of an existing entry
// throws.
void XdgAutostart::disable()
{
    QFile file(entryPath());
    if (file.exists() && !file.remove())
        throw std::runtime_error("the autostart entry could not be removed");
}

// Reads only the [Desktop Entry] group. It keeps the last Exec value and notes any switch-off key,
// then compares the parsed Exec with what setup() stored.
bool XdgAutostart::isEnabled()
{
    QFile file(entryPath());
    if (!executable_ || !file.open(QIODevice::ReadOnly))
        return false;
    bool inMainGroup = false;
    std::optional<QString> exec;
    bool switchedOff = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines with no key: blank lines, lines without '=', and lines that start with one.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Exec"))
            exec = value;
        else if ((key == QLatin1String("Hidden") && value == QLatin1String("true"))
                 || (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")))
            switchedOff = true;
    }
    if (!exec || switchedOff)
        return false;
    std::optional<QStringList> arguments = desktop_entry::parseExec(*exec);
    // The env prefix that enable() adds is dropped only when the stored path holds '%'. Otherwise
    // an entry started through env does not match.
    if (arguments && !arguments->isEmpty() && arguments->constFirst() == QLatin1String("env")
        && executable_->contains(QLatin1Char('%')))
        arguments->removeFirst();
    // Example: setup("Quorvel", "/opt/q/quorvel", {"--hidden"}) matches only an Exec value parsing
    // to exactly those two arguments, in that order.
    return arguments && *arguments == QStringList{*executable_} + arguments_;
}

std::unique_ptr<LaunchAtStartup> platformLaunchAtStartup() { return std::make_unique<XdgAutostart>(); }

// Resolves /proc/self/exe to the binary's path bytes. A failed read, or one that fills the whole
// 4096-byte buffer and so may be cut short, falls back to Qt's application path encoded for the
// file system.
QByteArray runningExecutablePath()
{
    QByteArray buffer(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), size_t(buffer.size()));
    if (length <= 0 || length >= buffer.size())
        return QFile::encodeName(QCoreApplication::applicationFilePath());
    buffer.truncate(length);
    return buffer;
}

} // namespace quorvel
