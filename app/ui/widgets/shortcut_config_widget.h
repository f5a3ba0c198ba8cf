// The editor of one global hot key ("open_app" or "open_send"): its switch,
// the recorded combination, the suggestions. Every change goes through the
// hot-key service; the editor stores nothing itself. While it records, the
// key grabs are let go, so pressing the active combination reaches the
// editor instead of firing the action.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

// The combination text for a key press while recording: modifiers in the
// order ctrl, alt, shift, cmd, then a letter, a digit or f1…f12. Nothing
// for any other key, or without a modifier.
std::optional<QString> recordedShortcut(int key, Qt::KeyboardModifiers modifiers);

class ShortcutConfigController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString currentShortcut READ currentShortcut NOTIFY changed)
    Q_PROPERTY(QString fieldText READ fieldText NOTIFY changed)
    Q_PROPERTY(bool masterEnabled READ masterEnabled NOTIFY changed)
    Q_PROPERTY(bool kindEnabled READ kindEnabled NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QStringList suggestions READ suggestions CONSTANT)

public:
    static constexpr int kMessageMs = 3000;

    explicit ShortcutConfigController(QObject *parent = nullptr);
    ~ShortcutConfigController() override;

    QString kind() const { return kind_; }
    void setKind(const QString &kind);
    QString currentShortcut() const { return current_; }
    QString fieldText() const { return fieldText_; }
    bool masterEnabled() const;
    bool kindEnabled() const;
    bool editing() const { return editing_; }
    bool saving() const { return saving_; }
    QStringList suggestions() const;

    Q_INVOKABLE void startEditing();
    Q_INVOKABLE void cancelEditing();
    // A key-down that reached the field; true when it was taken as a combination.
    Q_INVOKABLE bool handleKeyPress(int key, int modifiers);
    Q_INVOKABLE void applySuggestion(const QString &keys);
    Q_INVOKABLE void toggleEnabled(bool value);
    Q_INVOKABLE QString display(const QString &keys) const;

    QCoro::Task<> updateShortcut(QString keys);
    QCoro::Task<> setKindEnabled(bool value);

signals:
    void changed();
    // After each successful change.
    void shortcutChanged();

private:
    void showError(const QString &message);
    void stopRecording();

    QString kind_ = QStringLiteral("open_app");
    QString current_;
    QString fieldText_;
    bool editing_ = false;
    bool saving_ = false;
    int pendingSaves_ = 0;
};

} // namespace quorvel
