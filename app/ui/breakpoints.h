// Width classes of the window; screens distinguish compact ("MOBILE") from wide.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

class Breakpoints : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // "MOBILE" up to 768, "TABLET" to 1024, "DESKTOP" to 1920, "4K" above.
    Q_INVOKABLE static QString widthClass(qreal logicalWidth);
    Q_INVOKABLE static bool isCompact(qreal logicalWidth);
};

} // namespace quorvel
