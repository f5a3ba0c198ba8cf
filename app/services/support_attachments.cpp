/*
 * Helpers for support-chat attachments. They clean a picked file's name into a storage key, upload
 * the file into the shared bucket under the signed-in user's folder, and hand back its public
 * address. Later, `displayName` turns that address back into a readable name, and `open` launches
 * it only when it points into the backend's public bucket. The file picker and the opener live in
 * function-local statics, so the test setters replace exactly what `pickFiles` and `open` call;
 * while they are empty, the system dialog and `UrlOpener` are used.
 */
#include "support_attachments.h"

#include "platform/url_opener.h"
#include "services/service_error.h"
#include "services/supabase_service.h"
#include "services/failure_text.h"
#include "utils/clock.h"

#include <supabase/errors.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>


#include <memory>

namespace quorvel::SupportAttachments {

namespace {

// Only ASCII counts as a word unit, so an accented letter such as "é" is not kept and becomes "_"
// in `cleanFileName`.
bool isAsciiWord(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9')
        || unit == u'_';
}

// The white space of the pattern engine the names were first cleaned with:
// ASCII space and controls, the no-break spaces and the Unicode separators.
bool isSpace(char16_t unit)
{
    switch (unit) {
    case u'\t': case u'\n': case 0x0B: case 0x0C: case u'\r': case u' ':
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return unit >= 0x2000 && unit <= 0x200A;
    }
}

// One shared slot for `setPickerForTest` and `pickFiles`; an empty function means the system
// dialog is used.
Picker &picker()
{
    static Picker current;
    return current;
}

Opener &opener()
{
    static Opener current;
    return current;
}

QCoro::Task<QStringList> systemPicker()
{
    co_return QFileDialog::getOpenFileNames(nullptr, QString(), QString(), QStringLiteral("All Files (*)"));
}

// `UrlOpener` answers with a failure text rather than throwing, so a non-empty answer is turned
// into a `ServiceError` for the caller of `open`.
QCoro::Task<> xdgOpen(QUrl url)
{
    const QString failure = co_await UrlOpener::open(std::move(url));
    if (!failure.isEmpty())
        throw ServiceError(failure);
}

} // namespace

// Two passes: every unit outside ASCII word characters, white space, "-" and "." becomes "_", then
// each run of white space becomes a single "_". For example, "my  résumé (1).pdf" first becomes
// "my  r_sum_ _1_.pdf" and then "my_r_sum___1_.pdf". A character outside the basic plane is two
// UTF-16 units and so gives "__".
QString cleanFileName(const QString &name)
{
    QString replaced;
    replaced.reserve(name.size());
    for (const QChar unit : name) {
        const char16_t u = unit.unicode();
        // White space survives this pass only so that the next pass can collapse a whole run into
        // one underscore.
        replaced.append(isAsciiWord(u) || isSpace(u) || u == u'-' || u == u'.' ? unit : QChar(u'_'));
    }
    QString cleaned;
    cleaned.reserve(replaced.size());
    bool inSpace = false;
    for (const QChar unit : replaced) {
        if (isSpace(unit.unicode())) {
            if (!inSpace)
                cleaned.append(QChar(u'_'));
            inSpace = true;
        } else {
            cleaned.append(unit);
            inSpace = false;
        }
    }
    return cleaned;
}

// A strictly parsed address that is invalid or has an empty path reads as "Unknown file";
// otherwise the last path segment, fully decoded, is shown.
QString displayName(const QString &address)
{
    const QString unknown = QStringLiteral("Unknown file");
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return unknown;
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.isEmpty())
        return unknown;
    const QString last = path.split(QLatin1Char('/')).constLast();
    const QStringList parts = last.split(QLatin1Char('_'));
    // A first part longer than 10 characters is taken as a stamp. A key from `upload` with an
    // empty prefix, such as "1700000000000_report.pdf", shows as "report.pdf".
    if (parts.size() >= 2 && parts.first().size() > 10)
        return parts.mid(1).join(QLatin1Char('_'));
    // A reply's files are stored as "chat_<ms>_<name>": the person reads the
    // name they picked, not the key's prefix and stamp.
    static const QRegularExpression keyPrefix(QStringLiteral("^[A-Za-z]{1,10}$"));
    static const QRegularExpression stamp(QStringLiteral("^[0-9]{11,}$"));
    if (parts.size() >= 3 && keyPrefix.match(parts.at(0)).hasMatch() && stamp.match(parts.at(1)).hasMatch())
        return parts.mid(2).join(QLatin1Char('_'));
    return last;
}

// Judged by the name's ending only, ignoring case; the file's content is never read.
bool isImageFile(const QString &name)
{
    const QString lower = name.toLower();
    for (const char *ending : {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp", ".svg"}) {
        if (lower.endsWith(QLatin1String(ending)))
            return true;
    }
    return false;
}

namespace {
// With no dot, the whole lower-cased name counts as the extension, so a bare "PDF" is labelled PDF
// while "README" falls to FILE.
QString extensionOf(const QString &name)
{
    const QString lower = name.toLower();
    const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? lower : lower.mid(dot + 1);
}
} // namespace

QString fileTypeLabel(const QString &name)
{
    const QString ext = extensionOf(name);
    if (ext == QLatin1String("pdf"))
        return QStringLiteral("PDF");
    if (ext == QLatin1String("doc") || ext == QLatin1String("docx"))
        return QStringLiteral("DOC");
    if (ext == QLatin1String("xls") || ext == QLatin1String("xlsx"))
        return QStringLiteral("XLS");
    if (ext == QLatin1String("ppt") || ext == QLatin1String("pptx"))
        return QStringLiteral("PPT");
    if (ext == QLatin1String("zip") || ext == QLatin1String("rar"))
        return QStringLiteral("ZIP");
    if (ext == QLatin1String("txt"))
        return QStringLiteral("TXT");
    return QStringLiteral("FILE");
}

// The colour follows the label, so the two never disagree; any unrecognised type gets the grey
// fallback.
QColor fileTypeColor(const QString &name)
{
    const QString label = fileTypeLabel(name);
    if (label == QLatin1String("PDF"))
        return QColor(0xF4, 0x43, 0x36);
    if (label == QLatin1String("DOC"))
        return QColor(0x21, 0x96, 0xF3);
    if (label == QLatin1String("XLS"))
        return QColor(0x4C, 0xAF, 0x50);
    if (label == QLatin1String("PPT"))
        return QColor(0xFF, 0x98, 0x00);
    if (label == QLatin1String("ZIP"))
        return QColor(0x9C, 0x27, 0xB0);
    if (label == QLatin1String("TXT"))
        return QColor(0x9E, 0x9E, 0x9E);
    return QColor(0x75, 0x75, 0x75);
}

// The cut counts UTF-16 units: a 25-unit name shows as its first 20 units followed by "...".
QString chipName(const QString &name)
{
    return name.size() > 20 ? name.left(20) + QStringLiteral("...") : name;
}

// Only an http or https address that parses strictly and has a host can be loaded.
bool isLoadable(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool isOpenable(const QString &address, const QUrl &backendUrl)
{
    if (!isLoadable(address))
        return false;
    const QUrl url(address, QUrl::StrictMode);
    if (url.scheme().toLower() != backendUrl.scheme().toLower() || url.host().toLower() != backendUrl.host().toLower()
        || url.port(url.scheme() == QLatin1String("https") ? 443 : 80)
            != backendUrl.port(backendUrl.scheme() == QLatin1String("https") ? 443 : 80))
        return false;
    // A trailing slash is dropped so that backend addresses with and without it build the same
    // prefix.
    QString base = backendUrl.path(QUrl::FullyDecoded);
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString prefix = base + QStringLiteral("/storage/v1/object/public/") + QLatin1String(kBucket) + QLatin1Char('/');
    const QString path = url.path(QUrl::FullyDecoded);
    // No "." or ".." segment may walk out of the bucket.
    return path.startsWith(prefix) && path.size() > prefix.size() && !path.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

// The user is checked before the file, so signed-out callers get "User not authenticated" even for
// a missing path. The key is "<uid>/<prefix><ms>_<cleaned name>", and the returned address is
// fully encoded so that `displayName` and `isOpenable` accept it back.
QCoro::Task<QString> upload(QString path, QString prefix)
{
    SupabaseService &session = SupabaseService::instance();
    const auto user = session.isInitialized() ? session.currentUser() : std::nullopt;
    if (!user)
        throw ServiceError(QStringLiteral("User not authenticated"));
    const QFileInfo info(path);
    if (!info.isFile())
        throw supabase::FileTransferException(QStringLiteral("File not found: ") + info.fileName());
    const QString key = user->id() + QLatin1Char('/') + prefix + QString::number(Clock::nowMs()) + QLatin1Char('_')
        + cleanFileName(info.fileName());
    const QByteArray type = QMimeDatabase().mimeTypeForFile(info).name().toUtf8();
    supabase::Client &client = session.client();
    co_await client.storage().uploadFile(QLatin1String(kBucket), key, path, type);
    co_return client.storage().publicUrl(QLatin1String(kBucket), key).toString(QUrl::FullyEncoded);
}

void setPickerForTest(Picker value) { picker() = std::move(value); }

// A cancelled system dialog yields an empty list.
QCoro::Task<QStringList> pickFiles()
{
    if (picker())
        co_return co_await picker()();
    co_return co_await systemPicker();
}

void setOpenerForTest(Opener value) { opener() = std::move(value); }

// Before initialisation the backend address is empty, its scheme matches no http(s) address, and
// so every address is refused with a `ServiceError`.
QCoro::Task<> open(QString address)
{
    SupabaseService &session = SupabaseService::instance();
    const QUrl backend = session.isInitialized() ? session.client().config().baseUrl() : QUrl();
    if (!isOpenable(address, backend))
        throw ServiceError(QStringLiteral("Not a support attachment address: ") + address);
    const QUrl url(address, QUrl::StrictMode);
    if (opener())
        co_await opener()(url);
    else
        co_await xdgOpen(url);
}

} // namespace quorvel::SupportAttachments
