// The quick-share screen ("/quick-share"): what another start of the
// program handed over (files, maybe a text) goes to the devices chosen here
// as one transfer, each file in one streamed PUT. While it is open, later
// hand-overs add their new paths to it instead of opening another screen.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

class ShareIntentPort;

class QuickShareScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList files READ files NOTIFY filesChanged)
    Q_PROPERTY(QString previewText READ previewText NOTIFY filesChanged)
    Q_PROPERTY(QString previewIcon READ previewIcon NOTIFY filesChanged)
    // [{id, name, type, icon, isCurrent, chosen}]
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(int chosenCount READ chosenCount NOTIFY devicesChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool sending READ isSending NOTIFY sendingChanged)
    // Opened as a page over the one that leaving returns to (the share
    // test page), not over the dashboard.
    Q_PROPERTY(bool backToOpener READ backToOpener WRITE setBackToOpener NOTIFY backToOpenerChanged)

public:
    // Leaves for the dashboard this long after a successful send.
    static constexpr int kLeaveAfterSuccessMs = 1500;

    explicit QuickShareScreenState(QObject *parent = nullptr);
    ~QuickShareScreenState() override;

    // The share map's "text", "files" and "app".
    Q_INVOKABLE void start(const QVariant &text, const QVariant &files, const QVariant &sourceApp);

    const QStringList &files() const { return files_; }
    QString previewText() const;
    QString previewIcon() const;
    QVariantList devices() const;
    int chosenCount() const { return int(chosen_.size()); }
    const QStringList &chosenIds() const { return chosen_; }
    bool isLoading() const { return loading_; }
    bool isSending() const { return sending_; }
    bool backToOpener() const { return backToOpener_; }
    void setBackToOpener(bool back);

    Q_INVOKABLE void toggleDevice(const QString &id);
    Q_INVOKABLE void send();
    QCoro::Task<> sendNow();
    // The close button: to the dashboard beneath, or back to the opener.
    Q_INVOKABLE void close();

    struct Preview {
        QString text;
        QString icon;
    };
    static Preview preview(const QString &text, const QStringList &files);
    // The send button's label arguments: the count and its plural suffix.
    static QStringList sendLabelArguments(int chosen);

signals:
    void filesChanged();
    void devicesChanged();
    void loadingChanged();
    void sendingChanged();
    void backToOpenerChanged();

private:
    QCoro::Task<> loadRecipients();
    void addPublished(const QVariantMap &share);
    void leave();

    QString text_;
    QStringList files_;
    QString sourceApp_;
    QList<QVariantMap> devices_;
    QStringList chosen_;
    bool loading_ = true;
    bool sending_ = false;
    bool started_ = false;
    bool backToOpener_ = false;
    // Every path a send of this screen took; they are never listed again.
    QStringList sent_;
    // A send succeeded and the screen waits to leave: paths handed over now
    // are left to the host, which opens the next quick share with them.
    bool leaving_ = false;
    QPointer<ShareIntentPort> share_;
};

} // namespace quorvel
