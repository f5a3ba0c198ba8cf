// The mandatory update dialog's state. On Linux no installer kind applies:
// "Update Now" opens the build's download page in the browser (never an
// address from the manifest) and checks that the opener succeeded.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

namespace quorvel {

class UpdateDialogController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString newVersion MEMBER newVersion_ NOTIFY changed)
    Q_PROPERTY(QString changelogText MEMBER changelogText_ NOTIFY changed)
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    // Available → Opening → Opened ("Close App"), or → Failed ("Retry").
    enum Phase { Available, Opening, Opened, Failed };
    Q_ENUM(Phase)

    static constexpr int kCloseDelayMs = 300;

    explicit UpdateDialogController(QObject *parent = nullptr);

    Phase phase() const { return phase_; }
    QString error() const { return error_; }
    bool busy() const { return phase_ == Opening; }

    // Does nothing while the opener runs.
    Q_INVOKABLE void updateNow();
    Q_INVOKABLE void closeApp();

    QCoro::Task<> openDownloadPage();

    // Tests: the program that opens an address, and how the process ends.
    static void setOpenerForTest(QString program);
    static void setExitForTest(std::function<void(int)> exit);

signals:
    void changed();

private:
    QString newVersion_;
    QString changelogText_;
    Phase phase_ = Available;
    QString error_;
};

} // namespace quorvel
