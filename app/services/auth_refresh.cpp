/*
 * Computes the refresh timer's delay from an access token's claims and runs a process-wide,
 * throttled refresh that concurrent callers share. All callers read one static GuardState: a
 * failure sets a pause, a start records the attempt time, and an attempt in flight is joined
 * through its FlightSignal instead of being started again. Success, failure and a timed-out wait
 * all resolve to an AuthResponse; only the current-session callback can throw out.
 */
#include "auth_refresh.h"

#include "utils/clock.h"
#include "utils/shared_cache.h"

#include <supabase/client.h>
#include <supabase/errors.h>
#include <supabase/session.h>

#include <QJsonObject>

#include <exception>
#include <memory>

namespace quorvel {

namespace {

// One refresh's result, shared by its starter and every joiner; finished tells a late joiner it
// need not wait.
struct Attempt {
    bool finished = false;
    supabase::AuthResponse answer;
    FlightSignal signal;
};

struct GuardState {
    AuthRefreshGuard::Timings timings;
    std::shared_ptr<Attempt> inFlight;
    std::optional<qint64> lastAttemptMs;
    std::optional<qint64> pauseUntilMs;
};

GuardState &state()
{
    static GuardState s;
    return s;
}

std::optional<qint64> integerClaim(const QJsonObject &payload, const char *name)
{
    const QJsonValue v = payload.value(QLatin1String(name));
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d != double(qint64(d)))
        return std::nullopt;
    return qint64(d);
}

supabase::AuthResponse currentOf(const QPointer<supabase::Client> &client)
{
    supabase::AuthResponse answer;
    if (client) {
        answer.session = client->auth().currentSession();
        if (answer.session)
            answer.user = answer.session->user;
    }
    return answer;
}

} // namespace

std::optional<qint64> skewAwareRefreshDelaySeconds(const QString &accessToken, qint64 nowSeconds)
{
    if (accessToken.split(u'.').size() != 3)
        return std::nullopt;
    const auto payload = supabase::decodeJwtPayload(accessToken);
    if (!payload)
        return std::nullopt;
    const auto iat = integerClaim(*payload, "iat");
    const auto exp = integerClaim(*payload, "exp");
    if (!iat || !exp)
        return std::nullopt;
    const qint64 lifetime = *exp - *iat;
    // A token living under 10 s, such as iat 100 and exp 105, gets no delay.
    if (lifetime < 10)
        return std::nullopt;
    // With iat 1000, exp 4600 and now 1000 the delay is 4600 − 1000 − 30 = 3570; at now 4590 it
    // would be −20 and is raised to 10.
    return std::clamp<qint64>(*exp - nowSeconds - 30, 10, lifetime);
}

QCoro::Task<supabase::AuthResponse> AuthRefreshGuard::refreshIfAllowed(QPointer<supabase::Client> client, bool force)
{
    // A client gone by the time the refresh runs throws, which the guard counts as a failed
    // refresh and answers with a pause.
    Refresh refresh = [client]() -> QCoro::Task<supabase::AuthResponse> {
        if (!client)
            throw supabase::AuthSessionMissingException();
        return client->auth().refreshSession();
    };
    return refreshIfAllowed(std::move(refresh), [client] { return currentOf(client); }, force);
}

QCoro::Task<supabase::AuthResponse> AuthRefreshGuard::refreshIfAllowed(Refresh refresh, Current current, bool force)
{
    GuardState &s = state();
    const qint64 now = Clock::nowMs();
    if (!force && s.pauseUntilMs && now < *s.pauseUntilMs)
        co_return current();

    // A forced call joins an attempt in flight too; only the pause and interval checks yield to
    // force.
    if (auto joined = s.inFlight) {
        if (!joined->finished) {
            const auto woke = co_await qCoro(&joined->signal, &FlightSignal::done, s.timings.joinTimeout);
            if (!woke)
                co_return current();
        }
        // A copy: QCoro moves from a returned lvalue, and other joiners read it too.
        co_return supabase::AuthResponse(joined->answer);
    }

    // With the default 45 s interval, an attempt at 10 s and a call at 40 s answers the current
    // session.
    if (!force && s.lastAttemptMs && now - *s.lastAttemptMs < s.timings.minimumInterval.count())
        co_return current();

    s.lastAttemptMs = now;
    auto attempt = std::make_shared<Attempt>();
    s.inFlight = attempt;
    const auto finish = [&s, attempt](supabase::AuthResponse answer) {
        attempt->answer = std::move(answer);
        attempt->finished = true;
        if (s.inFlight == attempt)
            s.inFlight.reset();
        emit attempt->signal.done();
    };

    std::optional<supabase::AuthResponse> refreshed;
    try {
        refreshed = co_await refresh();
    } catch (...) {
    }
    if (refreshed) {
        s.pauseUntilMs.reset();
        finish(*refreshed);
        co_return *refreshed;
    }
    // The pause counts from the failure's end, not from the call's start.
    s.pauseUntilMs = Clock::nowMs() + s.timings.pauseAfterFailure.count();
    try {
        supabase::AuthResponse fallback = current();
        finish(fallback);
        co_return fallback;
    } catch (...) {
        // If reading the current session throws, joiners still wake, with an empty answer, and the
        // exception reaches this caller.
        finish(supabase::AuthResponse{});
        throw;
    }
}

void AuthRefreshGuard::setTimingsForTest(Timings timings) { state().timings = timings; }

void AuthRefreshGuard::resetForTest() { state() = GuardState{}; }

} // namespace quorvel
