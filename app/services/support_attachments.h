// Attachments of support tickets and replies: the object key and its
// cleaned file name, the upload (streamed from disk), the name shown for an
// address, the type badge, and which addresses may be loaded or opened.
// Addresses come from rows that other people write, so nothing here trusts
// their scheme or host.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

namespace quorvel {

namespace SupportAttachments {

inline constexpr char kBucket[] = "support-attachments";

// Every UTF-16 unit that is not an ASCII letter or digit, "_", white space,
// "-" or "." becomes "_" (so a character outside the basic plane gives two),
// then every run of white space becomes one "_". White space is the
// ECMAScript set, the no-break space included.
QString cleanFileName(const QString &name);

// The last path segment, decoded, with a leading piece longer than 10
// characters (a millisecond stamp) and its "_" dropped, or a short word
// followed by such a stamp ("chat_<ms>_"); "Unknown file" when the address
// has no path segment.
QString displayName(const QString &address);

bool isImageFile(const QString &name);
// "PDF", "DOC", "XLS", "PPT", "ZIP", "TXT" or "FILE", by the part after the last ".".
QString fileTypeLabel(const QString &name);
QColor fileTypeColor(const QString &name);
// The first 20 characters followed by "..." when longer.
QString chipName(const QString &name);

// Only http(s) addresses are fetched for thumbnails and previews.
bool isLoadable(const QString &address);
// Opened in the browser only when it is a public object of the support bucket
// of this backend.
bool isOpenable(const QString &address, const QUrl &backendUrl);

// Uploads one file under "<user id>/<prefix><ms>_<cleaned name>" and answers
// its public address. Throws ServiceError("User not authenticated") when
// signed out, FileTransferException when the file is gone, or the storage's
// refusal.
QCoro::Task<QString> upload(QString path, QString prefix);

// The system's open-file dialog (several files, any type): the chosen paths,
// empty when cancelled. Tests replace it.
using Picker = std::function<QCoro::Task<QStringList>()>;
void setPickerForTest(Picker picker);
QCoro::Task<QStringList> pickFiles();

// Opens a checked address with xdg-open and waits for its exit code;
// throws ServiceError with the reason when refused or when the opener failed.
using Opener = std::function<QCoro::Task<>(QUrl)>;
void setOpenerForTest(Opener opener);
QCoro::Task<> open(QString address);
// The attachment's action: the blue "opening" message, then open(); a
// failure shows "support_tickets.error_opening" with its text. Never throws.
// Defined with the support pages, which own the messages.
QCoro::Task<> openWithMessages(QString address);

} // namespace SupportAttachments

} // namespace quorvel
