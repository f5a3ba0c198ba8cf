/*
 * Keeps a queue of message bars, at most one on screen, and a list of open dialogs whose answers
 * can be awaited. A bar moves from Waiting to Shown to Closing to Gone: present() shows it and
 * starts its timer, barHide() runs the closing delay, and barGone() deletes it and brings up the
 * next. Each dialog gets an id the view echoes back. finishDialog() removes the entry, stores the
 * answer in the shared DialogWait and resumes the awaiting coroutine from the event loop. The
 * shown dialog is the last entry.
 */
#include "dialog_host.h"

#include "shell_seams.h"

#include <QJSEngine>

#include <algorithm>

#include <coroutine>
#include <utility>

namespace quorvel {

// ---- message bars

MessageBar::MessageBar(DialogHost *host) : QObject(host), host_(host)
{
    timer_.setSingleShot(true);
    // Expiry takes the animated path through hide(), not instant removal.
    connect(&timer_, &QTimer::timeout, this, &MessageBar::hide);
}

void MessageBar::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    emit changed();
}

void MessageBar::setSecondLine(const QString &line)
{
    if (line == secondLine_)
        return;
    secondLine_ = line;
    emit changed();
}

void MessageBar::setProgress(qreal progress)
{
    // Every negative value becomes -1 and anything above 1 becomes 1, so 1.3 is stored as 1.
    progress = progress < 0 ? -1 : qMin<qreal>(progress, 1);
    // Both sides are shifted by 2 because qFuzzyCompare cannot compare against zero; 0 and -1
    // compare as 2 and 1.
    if (qFuzzyCompare(progress + 2, progress_ + 2))
        return;
    progress_ = progress;
    emit changed();
}

void MessageBar::hide() { host_->barHide(this); }

void MessageBar::remove() { host_->barRemove(this); }

void MessageBar::triggerAction()
{
    // Only a bar on screen acts; a press during the closing animation is ignored.
    if (state_ != Shown)
        return;
    // The callback may show another bar; it comes after this one.
    auto action = action_;
    // A context that was given and is now destroyed suppresses the callback; a bar given no
    // context always runs it.
    const bool contextGone = hasActionContext_ && !actionContext_;
    hide();
    emit actionTriggered();
    if (action && !contextGone)
        action();
}

DialogHost &DialogHost::instance()
{
    // Created on first use and never deleted.
    static DialogHost *host = new DialogHost();
    return *host;
}

DialogHost *DialogHost::create(QQmlEngine *, QJSEngine *) { return sharedWithQml(instance()); }

MessageBar *DialogHost::findBar(const QString &id) const
{
    if (id.isEmpty())
        return nullptr;
    // A closing bar is on its way out: its id is free for a new bar.
    if (current_ && current_->id_ == id && current_->state_ == MessageBar::Shown)
        return current_;
    // Bars in waiting_ are always in the Waiting state, so any id match here counts.
    for (MessageBar *bar : waiting_) {
        if (bar->id_ == id)
            return bar;
    }
    return nullptr;
}

MessageBar *DialogHost::showBar(Bar spec)
{
    // An in-place update changes only text, second line and progress; the new spec's kind,
    // duration, action and other fields are dropped.
    if (MessageBar *existing = findBar(spec.id)) {
        existing->setText(spec.text);
        existing->setSecondLine(spec.secondLine);
        existing->setProgress(spec.progress);
        return existing;
    }
    auto *bar = new MessageBar(this);
    bar->text_ = spec.text;
    bar->kind_ = spec.kind;
    bar->secondLine_ = spec.secondLine;
    bar->durationMs_ = spec.durationMs;
    bar->icon_ = spec.icon;
    bar->floating_ = spec.floating;
    bar->color_ = spec.color;
    // Same normalisation as setProgress, written directly because the bar has no listeners yet.
    bar->progress_ = spec.progress < 0 ? -1 : qMin<qreal>(spec.progress, 1);
    bar->id_ = spec.id;
    bar->actionLabel_ = spec.actionLabel;
    bar->action_ = std::move(spec.action);
    bar->actionContext_ = spec.actionContext;
    bar->hasActionContext_ = spec.actionContext != nullptr;
    emit messageRequested(bar->text_, spec.kind);
    // A replacing bar goes to the front; barGone on the current bar calls showNext, which takes
    // it.
    if (spec.replace) {
        waiting_.prepend(bar);
        if (current_)
            barGone(current_);
        else
            showNext();
    } else {
        waiting_.append(bar);
        if (!current_)
            showNext();
    }
    return bar;
}

MessageBar *DialogHost::showBarFrom(const QVariantMap &map)
{
    Bar spec;
    spec.text = map.value(QStringLiteral("text")).toString();
    spec.kind = MessageKind(map.value(QStringLiteral("kind"), int(Plain)).toInt());
    spec.secondLine = map.value(QStringLiteral("secondLine")).toString();
    spec.durationMs = map.value(QStringLiteral("durationMs"), kDefaultMs).toInt();
    spec.icon = map.value(QStringLiteral("icon")).toString();
    spec.floating = map.value(QStringLiteral("floating")).toBool();
    spec.color = map.value(QStringLiteral("color")).value<QColor>();
    spec.progress = map.value(QStringLiteral("progress"), -1).toReal();
    spec.id = map.value(QStringLiteral("id")).toString();
    spec.actionLabel = map.value(QStringLiteral("actionLabel")).toString();
    spec.replace = map.value(QStringLiteral("replace")).toBool();
    return showBar(std::move(spec));
}

void DialogHost::showMessage(const QString &text, MessageKind kind) { showBar({.text = text, .kind = kind}); }

void DialogHost::hideCurrent()
{
    if (current_)
        barHide(current_);
}

void DialogHost::removeCurrent()
{
    if (current_)
        barGone(current_);
}

void DialogHost::clearBars()
{
    const QList<MessageBar *> waiting = std::exchange(waiting_, {});
    for (MessageBar *bar : waiting) {
        // Marked Gone so that hide() or remove() through a held pointer does nothing before
        // deletion.
        bar->state_ = MessageBar::Gone;
        bar->deleteLater();
    }
    if (current_)
        barGone(current_);
}

void DialogHost::barHide(MessageBar *bar)
{
    if (bar->state_ == MessageBar::Waiting) {
        barRemove(bar);
        return;
    }
    if (bar->state_ != MessageBar::Shown)
        return;
    bar->state_ = MessageBar::Closing;
    // The display timer stops so that expiry cannot start a second close.
    bar->timer_.stop();
    emit bar->closingChanged();
    // The bar is the timer's context, so the timer is dropped if the bar is deleted first. The
    // state check ignores it once remove() has already made the bar Gone.
    QTimer::singleShot(kHideAnimationMs, bar, [this, bar] {
        if (bar->state_ == MessageBar::Closing)
            barGone(bar);
    });
}

void DialogHost::barRemove(MessageBar *bar)
{
    if (bar->state_ == MessageBar::Waiting) {
        waiting_.removeOne(bar);
        bar->state_ = MessageBar::Gone;
        bar->deleteLater();
        return;
    }
    if (bar->state_ != MessageBar::Gone)
        barGone(bar);
}

void DialogHost::barGone(MessageBar *bar)
{
    bar->state_ = MessageBar::Gone;
    bar->timer_.stop();
    bar->deleteLater();
    // Only removing the current bar advances the queue.
    if (bar == current_) {
        current_ = nullptr;
        showNext();
        // present() already emits currentBarChanged, so this emission covers only an empty queue.
        if (!current_)
            emit currentBarChanged();
    }
}

void DialogHost::showNext()
{
    if (current_ || waiting_.isEmpty())
        return;
    present(waiting_.takeFirst());
}

void DialogHost::present(MessageBar *bar)
{
    current_ = bar;
    bar->state_ = MessageBar::Shown;
    // A duration of 0 or kUntilRemoved (-1) starts no timer; the bar stays until it is hidden or
    // removed.
    if (bar->durationMs_ > 0)
        bar->timer_.start(bar->durationMs_);
    emit currentBarChanged();
}

// ---- dialogs

struct DialogHost::DialogWait {
    // Shared by the open entry, the Awaiter and the queued resume, so whichever lasts longest
    // keeps it alive.
    std::optional<DialogAnswer> result;
    std::coroutine_handle<> waiter;
};

class DialogHost::Awaiter {
public:
    explicit Awaiter(std::shared_ptr<DialogWait> wait) : wait_(std::move(wait)) {}
    Awaiter(Awaiter &&) noexcept = default;
    Awaiter(const Awaiter &) = delete;
    Awaiter &operator=(const Awaiter &) = delete;
    Awaiter &operator=(Awaiter &&) = delete;
    // A coroutine frame destroyed while it waits must not be resumed.
    ~Awaiter()
    {
        // A queued resume that runs later then finds no handle and does nothing.
        if (wait_)
            wait_->waiter = nullptr;
    }

    // An answer stored before the await is returned without suspending.
    bool await_ready() const noexcept { return wait_->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { wait_->waiter = handle; }
    DialogAnswer await_resume() const { return wait_->result.value_or(DialogAnswer{}); }

private:
    std::shared_ptr<DialogWait> wait_;
};

std::shared_ptr<DialogHost::DialogWait> DialogHost::open(QObject *caller, const QUrl &dialog,
                                                         const QVariantMap &properties, bool dismissible, bool mandatory)
{
    OpenDialog entry;
    // Ids start at 1 and grow by one for each dialog opened.
    entry.id = nextDialogId_++;
    entry.source = dialog;
    entry.mandatory = mandatory;
    entry.wait = std::make_shared<DialogWait>();
    if (caller) {
        const int id = entry.id;
        // A caller destroyed first finishes the dialog without an answer. The id is captured
        // rather than an iterator because the list changes.
        entry.callerWatch = connect(caller, &QObject::destroyed, this, [this, id] { finishDialog(id, std::nullopt); });
    }
    dialogs_.append(entry);
    emit dialogRequested(entry.id, dialog, properties, dismissible);
    return entry.wait;
}

void DialogHost::openDialog(const QUrl &dialog, const QVariantMap &properties, bool dismissible)
{
    open(nullptr, dialog, properties, dismissible);
}

void DialogHost::openMandatoryDialog(const QUrl &dialog, const QVariantMap &properties)
{
    open(nullptr, dialog, properties, false, true);
}

QCoro::Task<DialogAnswer> DialogHost::ask(QObject *caller, QUrl dialog, QVariantMap properties, bool dismissible)
{
    std::shared_ptr<DialogWait> wait = open(caller, dialog, properties, dismissible);
    co_return co_await Awaiter(std::move(wait));
}

void DialogHost::finishDialog(int id, DialogAnswer answer)
{
    auto it = std::find_if(dialogs_.begin(), dialogs_.end(), [id](const OpenDialog &d) { return d.id == id; });
    if (it == dialogs_.end())
        return;
    // Copied before erase, since the element no longer exists afterwards.
    const OpenDialog entry = *it;
    dialogs_.erase(it);
    // Stops the caller's destroyed signal from finishing this id again.
    disconnect(entry.callerWatch);
    entry.wait->result = std::move(answer);
    emit dialogCloseRequested(id);
    // Resumed on a later turn: never inside a destructor or a view's signal handler.
    std::shared_ptr<DialogWait> wait = entry.wait;
    // Queued on the host, so the coroutine resumes on a later event-loop turn, after the close
    // signal's handlers have returned.
    QMetaObject::invokeMethod(
        this,
        [wait] {
            if (auto handle = std::exchange(wait->waiter, nullptr))
                handle.resume();
        },
        Qt::QueuedConnection);
}

void DialogHost::dialogFinished(int id, bool answered, const QVariant &value)
{
    finishDialog(id, answered ? DialogAnswer(value) : std::nullopt);
}

void DialogHost::closeAllDialogs()
{
    // Finishes the dialogs from the newest back, the reverse of the order they were opened.
    while (!dialogs_.isEmpty())
        finishDialog(dialogs_.constLast().id, std::nullopt);
}

void DialogHost::closeAllButMandatory()
{
    // prepend reverses the order, so the newest non-mandatory dialog is finished first.
    QList<int> closing;
    for (const OpenDialog &entry : std::as_const(dialogs_)) {
        if (!entry.mandatory)
            closing.prepend(entry.id);
    }
    for (int id : closing)
        finishDialog(id, std::nullopt);
}

void DialogHost::followSession(AuthGateBackend *backend)
{
    disconnect(sessionWatch_);
    // A null backend only drops the previous watch.
    if (!backend)
        return;
    sessionWatch_ = connect(backend, &AuthGateBackend::authStateChanged, this, [this](const AuthEvent &event) {
        if (!event.hasSession)
            closeAllButMandatory();
    });
}

// An empty URL when no dialog is open.
QUrl DialogHost::shownDialog() const { return dialogs_.isEmpty() ? QUrl() : dialogs_.constLast().source; }

bool DialogHost::answerShownDialog(const QVariant &value)
{
    if (dialogs_.isEmpty())
        return false;
    finishDialog(dialogs_.constLast().id, DialogAnswer(value));
    return true;
}

bool DialogHost::closeShownDialog()
{
    if (dialogs_.isEmpty())
        return false;
    finishDialog(dialogs_.constLast().id, std::nullopt);
    return true;
}

} // namespace quorvel
