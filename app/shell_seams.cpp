/*
 * Keeps the installed seams in one function-local static Seams that the Shell setters write and
 * the getters read. The backend and share-intent seams are QPointers, so a deleted object reads
 * back as null. An unset crash reporter falls back to a disabled one, and an unset view-ready
 * handler makes notifyViewReady do nothing.
 */
#include "shell_seams.h"

namespace quorvel {

namespace {

struct Seams {
    QPointer<AuthGateBackend> backend;
    QPointer<ShareIntentPort> shareIntent;
    CrashReporter *crash = nullptr;
    std::function<void()> viewReady;
};

Seams &seams()
{
    static Seams instance;
    return instance;
}

} // namespace

AuthGateBackend *Shell::backend() { return seams().backend; }
void Shell::setBackend(AuthGateBackend *backend) { seams().backend = backend; }
ShareIntentPort *Shell::shareIntent() { return seams().shareIntent; }
void Shell::setShareIntent(ShareIntentPort *port) { seams().shareIntent = port; }

CrashReporter &Shell::crashReporter()
{
    static DisabledCrashReporter disabled;
    return seams().crash ? *seams().crash : disabled;
}

void Shell::setCrashReporter(CrashReporter *reporter) { seams().crash = reporter; }
void Shell::setViewReadyHandler(std::function<void()> handler) { seams().viewReady = std::move(handler); }

void Shell::notifyViewReady()
{
    if (seams().viewReady)
        seams().viewReady();
}

} // namespace quorvel

