#include "dialog_host.h"

#include "shell_seams.h"

#include <QJSEngine>

namespace quorvel {

DialogHost &DialogHost::instance()
{
    static DialogHost *host = new DialogHost();
    return *host;
}

DialogHost *DialogHost::create(QQmlEngine *, QJSEngine *) { return sharedWithQml(instance()); }

void DialogHost::showMessage(const QString &text, MessageKind kind) { emit messageRequested(text, kind); }

void DialogHost::openDialog(const QUrl &dialog, const QVariantMap &properties, bool dismissible)
{
    emit dialogRequested(dialog, properties, dismissible);
}

} // namespace quorvel
