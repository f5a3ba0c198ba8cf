// The gate's and start-up's view of the session service and the device
// identity service.
#pragma once

#include <optional>

#include "shell_seams.h"

namespace supabase {
// Only declared here; toEvent takes it by reference, so the client's headers stay out of this one.
struct AuthState;
}

namespace quorvel {

class SessionGateBackend final : public AuthGateBackend {
    Q_OBJECT
public:
    explicit SessionGateBackend(QObject *parent = nullptr);

    bool isInitialized() const override;
    QCoro::Task<> initialize() override;
    std::optional<GateUser> currentUser() const override;
    QCoro::Task<bool> emailConfirmedInUsersTable(QString userId) override;
    QCoro::Task<bool> isCurrentDeviceRegistered() override;
    QCoro::Task<bool> authenticatorFactorEnabled() override;
    std::optional<AuthEvent> latestEvent() const override { return latest_; }

    // Static, so converting a state needs no instance.
    static AuthEvent toEvent(const supabase::AuthState &state);

private:
    void subscribe();

    // Set once the auth listener is registered, and never cleared.
    bool subscribed_ = false;
    // The last converted auth event, empty until the first one arrives.
    std::optional<AuthEvent> latest_;
};

} // namespace quorvel
