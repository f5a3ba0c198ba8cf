#include "auth_screen_base.h"

#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/navigator.h"

#include <QPointer>

namespace quorvel {

AuthScreenBase::AuthScreenBase(QObject *parent) : QObject(parent)
{
    try {
        // A new listener first hears the latest event, queued, so the page's
        // bindings (among them `current`) are in place when it arrives.
        subscription_ = SupabaseService::instance().authStateChanges(
            this, [this](const supabase::AuthState &state) { onAuthState(state); });
        listening_ = true;
    } catch (const std::exception &) {
        // No session service yet: nothing to listen to; the gate sent us here.
    }
}

AuthScreenBase::~AuthScreenBase() { stopListening(); }

void AuthScreenBase::setCurrent(bool current)
{
    if (current_ == current)
        return;
    current_ = current;
    emit currentChanged();
}

void AuthScreenBase::setLoading(bool loading)
{
    if (isLoading_ == loading)
        return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

void AuthScreenBase::stopListening()
{
    if (!listening_)
        return;
    listening_ = false;
    subscription_.cancel();
}

void AuthScreenBase::onAuthState(const supabase::AuthState &state)
{
    if (state.event == supabase::AuthChangeEvent::SignedIn && state.session)
        leave();
}

void AuthScreenBase::leave()
{
    if (left_ || !current_)
        return;
    left_ = true;
    stopListening();
    Navigator::instance().replace(QStringLiteral("/auth"));
}

QCoro::Task<> AuthScreenBase::browserSignIn(QString provider)
{
    QPointer<AuthScreenBase> self(this);
    setLoading(true);
    onBrowserSignInStarted();
    // The buttons come back while the user is still in the browser.
    ScreenTimers::singleShot(kBrowserButtonsBackMs, this, [this] {
        if (isLoading_)
            setLoading(false);
    });
    std::exception_ptr failure;
    try {
        co_await SupabaseService::instance().signInWithOAuthProvider(provider);
        if (!self)
            co_return;
        if (SupabaseService::instance().currentUser())
            leave();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        onBrowserSignInFailed(failure, failureText(failure));
    setLoading(false);
}

} // namespace quorvel
