/*
 * Adapts the session service to the gate's AuthGateBackend. It converts the client's users and
 * auth events into GateUser and AuthEvent values, subscribes to auth changes once the service is
 * initialized, and answers the gate's checks from the users table, the device identity service and
 * the shared profile snapshot. The constructor and initialize() both call subscribe(), so
 * whichever first finds the service initialized registers the single listener.
 */
#include "session_gate_backend.h"

#include <QJsonObject>

#include <supabase/auth_client.h>
#include <supabase/client.h>
#include <supabase/postgrest.h>

#include "services/device_service.h"
#include "services/supabase_service.h"

namespace quorvel {

namespace {

GateUser toGateUser(const supabase::User &user)
{
    // A user counts as having a confirmation time when that text is non-empty.
    return GateUser{user.id(), user.email(), !user.emailConfirmedAt().isEmpty()};
}

AuthEventKind toKind(supabase::AuthChangeEvent event)
{
    switch (event) {
    case supabase::AuthChangeEvent::InitialSession:
        return AuthEventKind::InitialSession;
    case supabase::AuthChangeEvent::SignedIn:
        return AuthEventKind::SignedIn;
    case supabase::AuthChangeEvent::SignedOut:
        return AuthEventKind::SignedOut;
    case supabase::AuthChangeEvent::TokenRefreshed:
        return AuthEventKind::TokenRefreshed;
    case supabase::AuthChangeEvent::UserUpdated:
    // Both map to UserUpdated, as does any value outside the listed cases.
    case supabase::AuthChangeEvent::MfaChallengeVerified:
        break;
    }
    return AuthEventKind::UserUpdated;
}

} // namespace

// Subscribes at once when the service is already initialized; otherwise initialize() does it.
SessionGateBackend::SessionGateBackend(QObject *parent) : AuthGateBackend(parent) { subscribe(); }

AuthEvent SessionGateBackend::toEvent(const supabase::AuthState &state)
{
    AuthEvent event;
    event.kind = toKind(state.event);
    // hasSession is true even for a session whose user is null; sessionUser then stays empty.
    event.hasSession = state.session.has_value();
    if (state.session && !state.session->user.isNull())
        event.sessionUser = toGateUser(state.session->user);
    return event;
}

bool SessionGateBackend::isInitialized() const { return SupabaseService::instance().isInitialized(); }

QCoro::Task<> SessionGateBackend::initialize()
{
    co_await SupabaseService::instance().initialize();
    subscribe();
}

void SessionGateBackend::subscribe()
{
    // The flag keeps a second call from registering a second listener.
    if (subscribed_ || !SupabaseService::instance().isInitialized())
        return;
    subscribed_ = true;
    // The service hands the latest event first, then every later one.
    SupabaseService::instance().authStateChanges(this, [this](const supabase::AuthState &state) {
        // latest_ is updated before the signal, so a listener that reads latestEvent() sees the
        // event it was just sent.
        latest_ = toEvent(state);
        emit authStateChanged(*latest_);
    });
}

std::optional<GateUser> SessionGateBackend::currentUser() const
{
    const auto user = SupabaseService::instance().currentUser();
    if (!user || user->isNull())
        return std::nullopt;
    return toGateUser(*user);
}

QCoro::Task<bool> SessionGateBackend::emailConfirmedInUsersTable(QString userId)
{
    // Exactly one row; none or several is a failure, which the gate reads as
    // an unconfirmed address.
    const QJsonObject row = co_await SupabaseService::instance()
                                .client()
                                .from(QStringLiteral("users"))
                                .select(QStringLiteral("email_confirmed"))
                                .eq(QStringLiteral("id"), userId)
                                .single();
    // Only a JSON true counts; a missing column, null, 1 or the string "true" all read as
    // unconfirmed.
    co_return row.value(QStringLiteral("email_confirmed")) == QJsonValue(true);
}

QCoro::Task<bool> SessionGateBackend::isCurrentDeviceRegistered()
{
    co_return co_await DeviceService::instance().isCurrentDeviceRegistered();
}

QCoro::Task<bool> SessionGateBackend::authenticatorFactorEnabled()
{
    const std::optional<QJsonObject> snapshot = co_await SupabaseService::getSharedSudData();
    // No snapshot, or a missing security_data or totp_enabled, gives false.
    if (!snapshot)
        co_return false;
    co_return snapshot->value(QStringLiteral("security_data")).toObject().value(QStringLiteral("totp_enabled")) ==
        QJsonValue(true);
}

} // namespace quorvel
