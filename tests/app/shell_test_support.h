// A stand-in for the host around the library: a real QQuickWindow with a
// window controller that records what was asked of it, and a messenger
// whose host side answers the share channel from a table.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "hostapi.h"
#include "method_codec.h"
#include "shell_seams.h"
#include "utils/crash_reporting.h"

namespace quorvel::test {

class RecordingWindowController final : public hostapi::WindowController {
public:
    explicit RecordingWindowController(QQuickWindow *window) : window_(window) {}

    void show() override;
    void hide() override;
    void focus() override { calls << QStringLiteral("focus"); }
    bool isVisible() const override { return window_ && window_->isVisible(); }
    bool isMinimized() const override { return false; }
    void restore() override {}
    void setSize(QSize size) override;
    void center() override { calls << QStringLiteral("center"); }
    void setTitle(const QString &title) override;
    void setPreventClose(bool prevent) override { preventClose = prevent; }
    void setCloseRequestedHandler(std::function<void()> handler) override { onClose = std::move(handler); }
    void setFocusChangedHandler(std::function<void(bool)>) override {}

    QStringList calls;
    QString title;
    bool preventClose = false;
    int timesShown = 0;
    std::function<void()> onClose;

private:
    QPointer<QQuickWindow> window_;
};

// The host's side answers "hasShareData" etc. from `answers`; a method not in
// the table gets the "not implemented" reply, and `silent` never replies.
class TableMessenger final : public QObject, public hostapi::BinaryMessenger {
    Q_OBJECT
public:
    void send(const QString &channel, const QByteArray &message, Reply onReply) override;
    void setHandler(const QString &channel, Handler handler) override;

    // Calls the library's handler as the host does for a path from a second process.
    void notifyNewShareData();

    QHash<QString, codec::Value> answers;
    bool silent = false;
    QStringList calls;
    Handler libraryHandler;
};

struct FakeHost {
    FakeHost();
    ~FakeHost();
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<RecordingWindowController> controller;
    std::unique_ptr<TableMessenger> messenger;
    hostapi::HostContext context;
};

// A session service in a fixed state, for the gate and start-up.
class FakeBackend final : public AuthGateBackend {
    Q_OBJECT
public:
    bool initialized = true;
    bool initializeThrows = false;
    // What initialize() throws when initializeThrows is set; a plain
    // runtime error when empty.
    std::exception_ptr initializeError;
    std::optional<GateUser> user;
    // Nothing: the users-table read fails.
    std::optional<bool> usersRowConfirmed = false;
    std::optional<bool> deviceRegistered = false; // nothing: the check fails
    std::optional<bool> totpEnabled = false;      // nothing: the snapshot fails
    int deviceChecks = 0;

    bool isInitialized() const override { return initialized; }
    QCoro::Task<> initialize() override;
    std::optional<GateUser> currentUser() const override { return user; }
    QCoro::Task<bool> emailConfirmedInUsersTable(QString userId) override;
    QCoro::Task<bool> isCurrentDeviceRegistered() override;
    QCoro::Task<bool> authenticatorFactorEnabled() override;
    std::optional<AuthEvent> latestEvent() const override;

    void emitEvent(AuthEventKind kind);
};

// A share-intent service with a scripted answer.
class FakeShareIntent final : public ShareIntentPort {
    Q_OBJECT
public:
    bool launchedWithShare = false;
    int answerDelayMs = 0;
    int handled = 0;
    QCoro::Task<bool> wasLaunchedWithShareIntent() override;
    QCoro::Task<> handleShareIntent(QPointer<Navigator> navigator) override;
};

class RecordingCrashReporter final : public CrashReporter {
public:
    void start() override { started = true; }
    void report(const QString &what) override { reports << what; }
    void reportException(std::exception_ptr error, const QString &what) override
    {
        const CrashException described = describeException(error);
        reports << what + QStringLiteral(": ") + described.value.value_or(QString());
        types << described.type;
    }
    void setUser(const QString &email, const QString &id) override { user = email + QLatin1Char('|') + id; }
    void clearUser() override { user.clear(); }

    bool started = false;
    QStringList reports;
    // Type names of the reported failures, in order.
    QStringList types;
    QString user;
};

} // namespace quorvel::test
