/*
 * Files a bug report for the signed-in user. Each attached screenshot is uploaded to the
 * bug-reports storage bucket under a key built from the user id, the time, its index and its
 * extension, and its public address is collected. One row with those addresses is inserted into
 * the bug_reports table only when every upload succeeded. A missing user, a lost client or any
 * failed upload ends the call with a ServiceError.
 */
#include "services/service_error.h"
#include "services/supabase_service.h"

#include <supabase/storage.h>

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QMimeDatabase>

namespace quorvel {

namespace {

const char *const kBucket = "bug-reports";

// Built outside the coroutine: GCC 12 fails on initializer lists there.
QJsonObject bugReportRow(const QString &userId, const QString &title, const QString &description, const QJsonArray &paths)
{
    return QJsonObject{{QString::fromUtf8("user_id"), userId},
                       {QString::fromUtf8("title"), title},
                       {QString::fromUtf8("description"), description},
                       {QString::fromUtf8("image_paths"), paths},
                       {QString::fromUtf8("status"), QString::fromUtf8("pending")}};
}

QString failedScreenshots(int failed, int total)
{
    return QString::fromUtf8("%1 of %2 screenshots could not be uploaded").arg(failed).arg(total);
}

} // namespace

// Example: user "u1", 1000 ms, index 2 and "/tmp/Shot.PNG" give "u1/1000_2.png". A name with no
// dot ("notes"), an empty extension ("a.") or an extension with non-ASCII or punctuation
// characters gives "u1/1000_2" with no extension.
QString SupabaseService::screenshotKey(const QString &userId, qint64 msSinceEpoch, int index, const QString &path)
{
    QString key = userId + QLatin1Char('/') + QString::number(msSinceEpoch) + QLatin1Char('_') + QString::number(index);
    // The name alone: folder names never reach the key.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return key;
    const QString ext = name.mid(dot + 1);
    // An extension longer than ten characters is dropped, not cut short.
    if (ext.isEmpty() || ext.size() > 10)
        return key;
    for (const QChar c : ext) {
        if (c.unicode() > 0x7f || !c.isLetterOrNumber())
            return key;
    }
    return key + QLatin1Char('.') + ext.toLower();
}

QCoro::Task<> SupabaseService::submitBugReport(QString title, QString description, QStringList screenshotPaths)
{
    const auto user = currentUser();
    if (!user)
        throw ServiceError(QString::fromUtf8("You must be logged in to submit a bug report."));
    const QString userId = user->id();
    const QString bucket = QString::fromUtf8(kBucket);
    // A guarded pointer: if the client object is destroyed while an upload is awaited, it reads
    // null, and the remaining screenshots count as failed instead of being used.
    QPointer<supabase::Client> client = &this->client();
    QJsonArray addresses;
    int failed = 0;
    QMimeDatabase mime;
    for (int index = 0; index < screenshotPaths.size(); ++index) {
        const QString path = screenshotPaths.at(index);
        // The time is read for each screenshot; the index keeps keys apart when two are taken in
        // the same millisecond.
        const QString key = screenshotKey(userId, QDateTime::currentMSecsSinceEpoch(), index, path);
        bool uploaded = false;
        try {
            if (!client)
                throw ServiceError(QString::fromUtf8("SupabaseService not initialized. Call initialize() first."));
            const QByteArray type = mime.mimeTypeForFile(path).name().toUtf8();
            co_await client->storage().uploadFile(bucket, key, path, type);
            uploaded = true;
        } catch (...) {
            uploaded = false;
        }
        if (uploaded && client)
            addresses.append(client->storage().publicUrl(bucket, key).toString());
        else
            ++failed;
    }
    // A report without the screenshots the user attached is not what was
    // asked for: nothing is filed, and the dialog keeps everything to retry.
    if (failed > 0)
        throw ServiceError(failedScreenshots(failed, int(screenshotPaths.size())));
    if (!client)
        throw ServiceError(QString::fromUtf8("SupabaseService not initialized. Call initialize() first."));
    co_await client->from(QString::fromUtf8("bug_reports"))
        .insert(bugReportRow(userId, title, description, addresses))
        .execute();
}

} // namespace quorvel
