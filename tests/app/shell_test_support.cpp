/*
 * Test doubles for the shell: a window controller that logs each request in `calls` and passes it
 * on to a real window while that window exists, and a messenger that decodes each outgoing method
 * call, logs its name and answers the share channel from its `answers` table on a later event-loop
 * turn. FakeHost owns the window, controller and messenger and wires all three into one
 * HostContext. FakeBackend and FakeShareIntent give scripted answers as coroutines and throw where
 * the matching optional is empty, so a test sets their public fields before start-up awaits them.
 */
#include "shell_test_support.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

#include "ui/navigator.h"

namespace quorvel::test {

// Shows are counted apart from the call log so a test can wait on the count alone; window_ is a
// QPointer, so the forward is skipped once the window has been destroyed.
void RecordingWindowController::show()
{
    calls << QStringLiteral("show");
    ++timesShown;
    if (window_)
        window_->show();
}

void RecordingWindowController::hide()
{
    calls << QStringLiteral("hide");
    if (window_)
        window_->hide();
}

void RecordingWindowController::setSize(QSize size)
{
    // Logged as text such as "size 1280x800", the form the start-up test searches the log for.
    calls << QStringLiteral("size %1x%2").arg(size.width()).arg(size.height());
    if (window_)
        window_->resize(size);
}

void RecordingWindowController::setTitle(const QString &t)
{
    // The title is kept as well as logged so a test can compare the last title directly.
    calls << QStringLiteral("title ") + t;
    title = t;
    if (window_)
        window_->setTitle(t);
}

// Every call is logged by method name, even when silent or on another channel; a message that
// fails to decode logs an empty name.
void TableMessenger::send(const QString &channel, const QByteArray &message, Reply onReply)
{
    const codec::Bytes bytes(message.begin(), message.end());
    const auto call = codec::decodeMethodCall(bytes);
    const QString method = call ? QString::fromStdString(call->method) : QString();
    calls << method;
    // Silent or other-channel sends never call onReply, so whoever awaits the reply stays pending.
    if (silent || channel != QLatin1String(hostapi::kShareChannel))
        return;
    // A method missing from `answers` leaves `reply` empty, so an empty message is sent back.
    codec::Bytes reply;
    if (answers.contains(method))
        reply = codec::encodeSuccess(answers.value(method));
    const QByteArray answer(reinterpret_cast<const char *>(reply.data()), static_cast<qsizetype>(reply.size()));
    // Replying from a zero-delay timer keeps the answer asynchronous, as a real host's would be,
    // and binding the timer to this messenger drops the reply if the messenger is destroyed first.
    QTimer::singleShot(0, this, [onReply, answer] { onReply(answer); });
}

// Only the share channel's handler is kept, and a later call replaces the earlier one; handlers
// for other channels are dropped.
void TableMessenger::setHandler(const QString &channel, Handler handler)
{
    if (channel == QLatin1String(hostapi::kShareChannel))
        libraryHandler = std::move(handler);
}

void TableMessenger::notifyNewShareData()
{
    const codec::Bytes call = codec::encodeMethodCall({"onNewShareData", codec::Value()});
    // Does nothing until the library has registered its handler, and the handler's reply is
    // discarded.
    if (libraryHandler)
        libraryHandler(QByteArray(reinterpret_cast<const char *>(call.data()), static_cast<qsizetype>(call.size())),
                       [](const QByteArray &) {});
}

// Members are built in declaration order, so the window exists before the controller takes its
// pointer.
FakeHost::FakeHost()
    : window(std::make_unique<QQuickWindow>()), controller(std::make_unique<RecordingWindowController>(window.get())),
      messenger(std::make_unique<TableMessenger>())
{
    window->resize(1280, 800);
    context.window = window.get();
    context.windowController = controller.get();
    context.messenger = messenger.get();
    context.productVersion = QStringLiteral("1.0.1");
}

// Members are destroyed in reverse order, so the messenger and controller go before the window the
// controller points at.
FakeHost::~FakeHost() = default;

// `initialized` is set only on success; because it already defaults to true, a test sets it false
// to see whether initialize ran.
QCoro::Task<> FakeBackend::initialize()
{
    if (initializeThrows && initializeError)
        std::rethrow_exception(initializeError);
    if (initializeThrows)
        throw std::runtime_error("backend unreachable");
    initialized = true;
    co_return;
}

// The user id is ignored; an empty `usersRowConfirmed` makes the read throw.
QCoro::Task<bool> FakeBackend::emailConfirmedInUsersTable(QString)
{
    if (!usersRowConfirmed)
        throw std::runtime_error("no row");
    co_return *usersRowConfirmed;
}

QCoro::Task<bool> FakeBackend::isCurrentDeviceRegistered()
{
    // Counted before the check, so failing checks are counted too.
    ++deviceChecks;
    if (!deviceRegistered)
        throw std::runtime_error("dud failed");
    co_return *deviceRegistered;
}

QCoro::Task<bool> FakeBackend::authenticatorFactorEnabled()
{
    if (!totpEnabled)
        throw std::runtime_error("sud failed");
    co_return *totpEnabled;
}

// Always an initial-session event, signed in exactly when a user is set.
std::optional<AuthEvent> FakeBackend::latestEvent() const
{
    if (user)
        return AuthEvent{AuthEventKind::InitialSession, user, true};
    return AuthEvent{AuthEventKind::InitialSession, std::nullopt, false};
}

void FakeBackend::emitEvent(AuthEventKind kind)
{
    // A sign-out reports not signed in even while `user` is still set; every other kind follows
    // whether a user exists.
    AuthEvent event{kind, user, kind != AuthEventKind::SignedOut && user.has_value()};
    emit authStateChanged(event);
}

QCoro::Task<bool> FakeShareIntent::wasLaunchedWithShareIntent()
{
    // With a positive delay the answer waits on a local single-shot timer awaited through QCoro;
    // zero or a negative delay answers at once.
    if (answerDelayMs > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(answerDelayMs);
        co_await timer;
    }
    co_return launchedWithShare;
}

QCoro::Task<> FakeShareIntent::handleShareIntent(QPointer<Navigator> navigator)
{
    // Counted on every call, whether or not a navigation follows.
    ++handled;
    // The quick-share route is pushed only while the navigator still exists and deferNavigation is
    // off; hasPendingShare is set just before the push.
    if (navigator && !deferNavigation) {
        hasPendingShare = true;
        navigator->push(QStringLiteral("/quick-share"),
                        QVariantMap{{QStringLiteral("files"), QStringList{QStringLiteral("/tmp/a.txt")}},
                                    {QStringLiteral("app"), QStringLiteral("Windows App")}});
    }
    co_return;
}

} // namespace quorvel::test
