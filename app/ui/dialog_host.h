// Message bars and modal dialogs. Both live at window level, so a bar or a
// dialog asked for by a page outlives that page.
//
// Message bars: one on screen at a time. A new bar waits until the one on
// screen is gone, unless it asks to replace it.
//
//     auto &host = DialogHost::instance();
//     host.showError(text);                                  // red, 4 s
//     host.showBar({.text = tr("settings.password_updated"), .kind = DialogHost::Success,
//                   .icon = "check_circle", .floating = true});
//     host.showBar({.text = tr("transaction_details.text_copied"), .durationMs = DialogHost::kShortMs});
//
// A progress bar is kept up to date through its handle or its id; the handle
// is deleted once the bar is gone, so keep it in a QPointer:
//
//     QPointer<MessageBar> bar = host.showBar({.text = ..., .kind = DialogHost::Progress,
//                                              .durationMs = DialogHost::kUntilRemoved,
//                                              .progress = 0.0, .id = "download:" + id});
//     if (bar) bar->setProgress(0.4);      // or host.showBar() again with the same id
//     if (bar) bar->remove();              // at once; bar->hide() closes it animated
//
// hideCurrent() closes the bar on screen with its animation, removeCurrent()
// at once; the next waiting bar then comes up. Every text is plain text.
// An action (label + callback) hides the bar when pressed; with an
// `actionContext`, the callback is skipped once that object is gone.
// From QML: DialogHost.showBarFrom({text: ..., kind: DialogHost.Success,
// durationMs: DialogHost.ShortMs ...}) returns the bar; its action is its
// actionTriggered signal.
//
// Dialogs: a QML file whose root item may declare `signal closeRequested()`
// (closes without an answer) and `signal answered(var value)` (closes with
// that answer). openDialog() opens and forgets; ask() opens and waits:
//
//     QPointer<MyScreen> self(this);
//     const DialogAnswer answer = co_await DialogHost::instance().ask(this, url, {{"name", name}});
//     if (!self || !answer) co_return;     // closed without an answer
//     use(answer->toString());
//
// A dialog closes without an answer on Escape or a click outside (when
// dismissible), when the window is closed or hidden, at sign-out, and when
// its `caller` is destroyed. A mandatory dialog (openMandatoryDialog) is
// the exception: it stays through hiding and sign-out, since it opens once
// per run and the program must not be usable around it. The waiting coroutine is always resumed on a
// later turn of the event loop, never inside the caller's destructor, so a
// caller that checks its QPointer after the co_await touches nothing freed.
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace quorvel {

class AuthGateBackend;
class DialogHost;

// The answer of a dialog, or nothing when it closed without one.
using DialogAnswer = std::optional<QVariant>;

// One message bar, waiting or on screen. Owned by DialogHost; deleted once gone.
class MessageBar : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by DialogHost.showBar")
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString secondLine READ secondLine NOTIFY changed)
    Q_PROPERTY(int kind READ kind CONSTANT)
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(bool floating READ floating CONSTANT)
    // Invalid: the kind's colour.
    Q_PROPERTY(QColor color READ color CONSTANT)
    // A fraction from 0 to 1; negative: an endless spinner.
    Q_PROPERTY(qreal progress READ progress NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel CONSTANT)
    Q_PROPERTY(QString barId READ barId CONSTANT)
    Q_PROPERTY(int durationMs READ durationMs CONSTANT)
    // Set while the closing animation runs.
    Q_PROPERTY(bool closing READ closing NOTIFY closingChanged)

public:
    enum State { Waiting, Shown, Closing, Gone };

    QString text() const { return text_; }
    QString secondLine() const { return secondLine_; }
    int kind() const { return kind_; }
    QString icon() const { return icon_; }
    bool floating() const { return floating_; }
    QColor color() const { return color_; }
    qreal progress() const { return progress_; }
    QString actionLabel() const { return actionLabel_; }
    QString barId() const { return id_; }
    int durationMs() const { return durationMs_; }
    bool closing() const { return state_ == Closing; }
    State state() const { return state_; }

    void setText(const QString &text);
    void setSecondLine(const QString &line);
    void setProgress(qreal progress);

    // Closes the bar with its animation (a waiting bar just leaves the queue).
    Q_INVOKABLE void hide();
    // Takes the bar away at once.
    Q_INVOKABLE void remove();
    // The view's action button.
    Q_INVOKABLE void triggerAction();

signals:
    void changed();
    void closingChanged();
    void actionTriggered();

private:
    friend class DialogHost;
    explicit MessageBar(DialogHost *host);

    DialogHost *host_;
    QString text_;
    QString secondLine_;
    int kind_ = 0;
    QString icon_;
    bool floating_ = false;
    QColor color_;
    qreal progress_ = -1;
    QString actionLabel_;
    std::function<void()> action_;
    QPointer<QObject> actionContext_;
    bool hasActionContext_ = false;
    QString id_;
    int durationMs_ = 4000;
    State state_ = Waiting;
    QTimer timer_;
};

class DialogHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The bar on screen, or null.
    Q_PROPERTY(quorvel::MessageBar *currentBar READ currentBar NOTIFY currentBarChanged)

public:
    // Plain: the theme's default look; Info blue, Success green, Error red,
    // Warning orange; Progress: a spinner or a fraction bar with the text.
    enum MessageKind { Plain, Info, Success, Error, Warning, Progress };
    Q_ENUM(MessageKind)

    static constexpr int kShortMs = 2000;
    static constexpr int kMediumMs = 3000;
    static constexpr int kDefaultMs = 4000;
    static constexpr int kUntilRemoved = -1;
    // The same durations for QML.
    enum Duration { ShortMs = kShortMs, MediumMs = kMediumMs, DefaultMs = kDefaultMs, UntilRemoved = kUntilRemoved };
    Q_ENUM(Duration)
    // The closing animation of a bar.
    static constexpr int kHideAnimationMs = 200;

    struct Bar {
        QString text {};
        MessageKind kind = Plain;
        QString secondLine {};
        int durationMs = kDefaultMs;
        // A Material icon name shown before the text.
        QString icon {};
        bool floating = false;
        // Overrides the kind's background colour.
        QColor color {};
        // Progress bars: a fraction from 0 to 1, or negative for a spinner.
        qreal progress = -1;
        // A bar with the id of a waiting or shown bar updates that bar in place.
        QString id {};
        QString actionLabel {};
        std::function<void()> action {};
        QObject *actionContext = nullptr;
        // Takes the bar on screen away at once and shows this one before any waiting bar.
        bool replace = false;
    };

    static DialogHost &instance();
    static DialogHost *create(QQmlEngine *, QJSEngine *);

    MessageBar *showBar(Bar bar);
    // From QML: the keys of Bar (text, kind, secondLine, durationMs, icon,
    // floating, color, progress, id, actionLabel, replace); an action is
    // answered through the bar's actionTriggered signal.
    Q_INVOKABLE quorvel::MessageBar *showBarFrom(const QVariantMap &bar);
    // A leading "Exception: " is kept unless the caller strips it.
    Q_INVOKABLE void showMessage(const QString &text, quorvel::DialogHost::MessageKind kind);
    Q_INVOKABLE void showError(const QString &text) { showMessage(text, Error); }
    Q_INVOKABLE void showSuccess(const QString &text) { showMessage(text, Success); }
    Q_INVOKABLE void showWarning(const QString &text) { showMessage(text, Warning); }
    Q_INVOKABLE void showInfo(const QString &text) { showMessage(text, Info); }
    Q_INVOKABLE void hideCurrent();
    Q_INVOKABLE void removeCurrent();

    MessageBar *currentBar() const { return current_; }
    // A waiting or shown (not closing) bar with this id, or null.
    MessageBar *findBar(const QString &id) const;
    int waitingBars() const { return int(waiting_.size()); }
    // Takes every bar away at once (tests, and a view that goes away).
    void clearBars();

    // Opens a modal dialog; `dismissible` false for multi-step or
    // destructive dialogs that a click outside or Escape must not close.
    Q_INVOKABLE void openDialog(const QUrl &dialog, const QVariantMap &properties = {}, bool dismissible = true);
    // Not dismissible, and kept open when the window hides or the session ends.
    void openMandatoryDialog(const QUrl &dialog, const QVariantMap &properties = {});
    QCoro::Task<DialogAnswer> ask(QObject *caller, QUrl dialog, QVariantMap properties = {}, bool dismissible = true);

    // The view reports a dialog that closed, with or without an answer.
    Q_INVOKABLE void dialogFinished(int id, bool answered, const QVariant &value = {});
    // Every open dialog closes without an answer.
    Q_INVOKABLE void closeAllDialogs();
    // Every open dialog but the mandatory ones closes without an answer
    // (the window hidden, the session ended).
    void closeAllButMandatory();
    // Sign-out closes the open dialogs.
    void followSession(AuthGateBackend *backend);

    // Test seam: the dialog opened last and still open.
    int openDialogs() const { return int(dialogs_.size()); }
    QUrl shownDialog() const;
    bool answerShownDialog(const QVariant &value);
    bool closeShownDialog();

signals:
    void currentBarChanged();
    // Every new bar (not in-place updates), for tests and logs.
    void messageRequested(const QString &text, quorvel::DialogHost::MessageKind kind);
    void dialogRequested(int id, const QUrl &dialog, const QVariantMap &properties, bool dismissible);
    // The view closes this dialog; its answer is already decided.
    void dialogCloseRequested(int id);

private:
    friend class MessageBar;
    struct DialogWait;
    struct OpenDialog {
        int id = 0;
        QUrl source;
        std::shared_ptr<DialogWait> wait;
        QMetaObject::Connection callerWatch;
        bool mandatory = false;
    };
    class Awaiter;

    DialogHost() = default;
    void barHide(MessageBar *bar);
    void barRemove(MessageBar *bar);
    void barGone(MessageBar *bar);
    void showNext();
    void present(MessageBar *bar);
    std::shared_ptr<DialogWait> open(QObject *caller, const QUrl &dialog, const QVariantMap &properties,
                                     bool dismissible, bool mandatory = false);
    void finishDialog(int id, DialogAnswer answer);

    MessageBar *current_ = nullptr;
    QList<MessageBar *> waiting_;
    QList<OpenDialog> dialogs_;
    int nextDialogId_ = 1;
    QMetaObject::Connection sessionWatch_;
};

} // namespace quorvel
