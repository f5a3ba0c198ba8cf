// A support attachment fetched into a file of this run's own folder, so that
// its thumbnail and its preview are decoded from disk at the size they are
// shown. Qt's image loader keeps a network picture's whole body in memory
// before it decodes it; a conversation of large photos then holds several
// of those bodies at once. Here the body goes straight to disk as it
// arrives, and the view learns the received fraction for its ring.
//
// One download per address for the whole run: every view of the address
// (the bubble's thumbnail, the preview, a delegate built again after a
// scroll) shares it. The folder is user-only, emptied when the signed-in
// user changes, and removed when the program ends.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

class AttachmentDownload : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The public address; only http(s) addresses are fetched.
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    // The file once it is complete; empty before and after a failure.
    Q_PROPERTY(QUrl localUrl READ localUrl NOTIFY stateChanged)
    // Received bytes over the announced size, 0 to 1; -1 while the size is
    // not known (the ring spins then).
    Q_PROPERTY(qreal progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)

public:
    explicit AttachmentDownload(QObject *parent = nullptr);

    QString address() const { return address_; }
    void setAddress(const QString &address);
    QUrl localUrl() const;
    qreal progress() const;
    bool loading() const;
    bool failed() const;

    // Forgets every file and stops every download (a change of user, tests).
    static void clearAll();

signals:
    void addressChanged();
    void stateChanged();

private:
    QString address_;
};

} // namespace quorvel
