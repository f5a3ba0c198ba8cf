// The send page (dashboard page 2): the content step (files from the file
// dialog or dropped from the file manager, and a message), the recipients
// step (this account's devices), the confirmation and the send. The send
// itself is a SendJob that outlives the page; the page only watches it.
#pragma once

#include "services/send_job.h"
#include "services/upload_service.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

// Device tiles shared by the send page and quick share: each tile with its
// "chosen" flag, and a tap that chooses or unchooses by "id" (this
// computer's tile, "isCurrent", ignores taps). Answers whether it changed.
QVariantList tilesWithChoices(const QList<QVariantMap> &devices, const QStringList &chosen);
bool toggleChoice(const QList<QVariantMap> &devices, QStringList &chosen, const QString &id);

class SendScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int currentStep READ currentStep NOTIFY currentStepChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(bool dragging READ isDragging WRITE setDragging NOTIFY draggingChanged)
    // [{name, size, type, icon, color}] in the order chosen.
    Q_PROPERTY(QVariantList files READ files NOTIFY filesChanged)
    // [{id, name, shortName, type, icon, platform, isOnline, isCurrent, accent, chosen}].
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(int chosenCount READ chosenCount NOTIFY devicesChanged)
    Q_PROPERTY(bool canNext READ canNext NOTIFY choicesChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY choicesChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY sendingChanged)

public:
    explicit SendScreenState(QObject *parent = nullptr);
    ~SendScreenState() override;

    // Loads this computer's identifier and the account's devices; the
    // recipients step reads the devices again each time it opens.
    Q_INVOKABLE void start();

    int currentStep() const { return currentStep_; }
    const QString &message() const { return message_; }
    void setMessage(const QString &message);
    bool isDragging() const { return dragging_; }
    void setDragging(bool dragging);
    QVariantList files() const;
    QVariantList devices() const;
    int chosenCount() const { return int(chosen_.size()); }
    bool canNext() const;
    bool canSend() const;
    bool isSending() const { return job_ && job_->isSending(); }
    const QList<PickedFile> &pickedFiles() const { return files_; }
    const QStringList &chosenIds() const { return chosen_; }

    // Dropped or picked: local regular files only (no folder, FIFO or
    // device), listed at once with their size on disk and never read.
    Q_INVOKABLE void addFiles(const QList<QUrl> &urls);
    // The file dialog; what is chosen is added as picked.
    Q_INVOKABLE void chooseFiles();
    Q_INVOKABLE void removeFile(int index);
    Q_INVOKABLE void next();
    Q_INVOKABLE void back();
    // This computer cannot be chosen; choosing again unchooses.
    Q_INVOKABLE void toggleRecipient(const QString &id);
    // Confirms, then sends; does nothing while a send runs.
    Q_INVOKABLE void send();
    QCoro::Task<> sendAfterConfirmation();

    // The confirmation's translation key and its arguments.
    struct Confirmation {
        QString key;
        QStringList arguments;
    };
    static Confirmation confirmation(int files, int devices, bool hasMessage);
    static QString pluralSuffix(int count) { return count == 1 ? QString() : QStringLiteral("s"); }
    // Grid columns for the recipients card's width.
    Q_INVOKABLE static int columnsFor(qreal width);
    Q_INVOKABLE static QColor accentFor(const QString &id);
    // The pictogram and type key of a `platform` value.
    static QString iconForPlatform(const QString &platform);
    static QString typeKeyForPlatform(const QString &platform);
    // The dialog the confirmation and the upload dialog are shown in.
    static QUrl confirmationDialog();
    static QUrl uploadDialog();

signals:
    void currentStepChanged();
    void messageChanged();
    void draggingChanged();
    void filesChanged();
    void devicesChanged();
    void choicesChanged();
    void sendingChanged();

private:
    // `current`: asked of the backend now rather than from the shared cache.
    QCoro::Task<> load(bool current);
    void watch(SendJob *job);
    void jobFinished(bool success, const QString &failure, bool withFiles, int deviceCount);

    int currentStep_ = 0;
    QString message_;
    bool dragging_ = false;
    QList<PickedFile> files_;
    QList<QVariantMap> devices_;
    QStringList chosen_;
    std::optional<QString> currentDeviceId_;
    bool started_ = false;
    // Only the newest load is shown: an older answer arriving late is stale.
    quint64 loads_ = 0;
    QPointer<SendJob> job_;
};

} // namespace quorvel
