// The bug-report dialog: a title, a description and up to seven
// screenshots, filed through SupabaseService::submitBugReport. It closes
// itself after a filed report and keeps everything after a failure.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

class BugReportState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY submittingChanged)
    // Local files, in the order added; the view shows their thumbnails.
    Q_PROPERTY(QStringList images READ images NOTIFY imagesChanged)
    Q_PROPERTY(QList<QUrl> imageUrls READ imageUrls NOTIFY imagesChanged)
    Q_PROPERTY(bool canAddImages READ canAddImages NOTIFY imagesChanged)
    Q_PROPERTY(QString titleError READ titleError NOTIFY errorsChanged)
    Q_PROPERTY(QString descriptionError READ descriptionError NOTIFY errorsChanged)

public:
    static constexpr int kMaxImages = 7;
    static constexpr int kMaxTitle = 100;
    static constexpr int kMaxDescription = 2000;

    explicit BugReportState(QObject *parent = nullptr);

    // The list after a pick: unchanged with `limitReached` set when it was
    // full; otherwise the picked files appended up to the limit, the rest
    // dropped.
    static QStringList withPicked(const QStringList &current, const QStringList &picked, bool *limitReached);
    // Translation keys of the field messages; empty when the text passes.
    static QString titleErrorFor(const QString &title);
    static QString descriptionErrorFor(const QString &description);

    bool isSubmitting() const { return isSubmitting_; }
    QStringList images() const { return images_; }
    QList<QUrl> imageUrls() const;
    bool canAddImages() const { return images_.size() < kMaxImages; }
    QString titleError() const { return titleError_; }
    QString descriptionError() const { return descriptionError_; }

    // The file dialog for images; what is chosen goes to addImages().
    Q_INVOKABLE void pickImages();
    // The picker's answer (file addresses).
    Q_INVOKABLE void addImages(const QList<QUrl> &files);
    Q_INVOKABLE void pickFailed(const QString &reason);
    Q_INVOKABLE void removeImage(int index);
    Q_INVOKABLE void submit(const QString &title, const QString &description);
    QCoro::Task<> file(QString title, QString description);

signals:
    void submittingChanged();
    void imagesChanged();
    void errorsChanged();
    void closeRequested();

private:
    void setSubmitting(bool busy);
    bool isSubmitting_ = false;
    QStringList images_;
    QString titleError_;
    QString descriptionError_;
};

} // namespace quorvel
