// Modal dialogs and the transient message bar at the bottom of the window.
#pragma once

#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quorvel {

class DialogHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Failure red, success green, missing input orange.
    enum MessageKind { Error, Success, Warning };
    Q_ENUM(MessageKind)

    static DialogHost &instance();
    static DialogHost *create(QQmlEngine *, QJSEngine *);

    // A leading "Exception: " is kept unless the caller strips it.
    Q_INVOKABLE void showMessage(const QString &text, quorvel::DialogHost::MessageKind kind);
    Q_INVOKABLE void showError(const QString &text) { showMessage(text, Error); }
    Q_INVOKABLE void showSuccess(const QString &text) { showMessage(text, Success); }
    Q_INVOKABLE void showWarning(const QString &text) { showMessage(text, Warning); }
    // Opens a modal dialog (a QML file of the module); `dismissible` false
    // for multi-step or destructive dialogs that a click outside must not close.
    Q_INVOKABLE void openDialog(const QUrl &dialog, const QVariantMap &properties = {}, bool dismissible = true);

signals:
    void messageRequested(const QString &text, quorvel::DialogHost::MessageKind kind);
    void dialogRequested(const QUrl &dialog, const QVariantMap &properties, bool dismissible);

private:
    DialogHost() = default;
};

} // namespace quorvel
