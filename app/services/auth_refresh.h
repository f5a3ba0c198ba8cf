// Keeping the session fresh: the delay of the session service's own refresh
// timer, and the shared, throttled on-demand refresh for operations that
// must not run on an expiring session.
#pragma once

#include <QPointer>
#include <QString>

#include <supabase/auth_client.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace supabase {
class Client;
}

namespace quorvel {

// Seconds until the refresh timer should fire for this access token: its
// expiry less 30 s, at least 10 s, at most the token's lifetime. Nothing
// when the token cannot be read or lives less than 10 s.
std::optional<qint64> skewAwareRefreshDelaySeconds(const QString &accessToken, qint64 nowSeconds);

class AuthRefreshGuard {
public:
    struct Timings {
        std::chrono::milliseconds pauseAfterFailure{30'000};
        std::chrono::milliseconds minimumInterval{45'000};
        std::chrono::milliseconds joinTimeout{15'000};
    };
    using Refresh = std::function<QCoro::Task<supabase::AuthResponse>()>;
    using Current = std::function<supabase::AuthResponse()>;

    // Refreshes through the client unless a refresh ran moments ago or
    // failed recently; joins one in flight. Never fails for a refresh that
    // did not work: the answer is then the current session (maybe none).
    static QCoro::Task<supabase::AuthResponse> refreshIfAllowed(QPointer<supabase::Client> client, bool force = false);
    static QCoro::Task<supabase::AuthResponse> refreshIfAllowed(Refresh refresh, Current current, bool force = false);

    static void setTimingsForTest(Timings timings);
    static void resetForTest();
};

} // namespace quorvel
