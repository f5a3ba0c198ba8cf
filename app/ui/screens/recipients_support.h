// Small pieces the devices, device setup and friends pages share.
#pragma once

#include "services/device_icons.h"

#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QVariantList>

namespace quorvel {

// The twelve palette colours as the views take them.
inline QVariantList devicePaletteColors()
{
    QVariantList out;
    for (quint32 argb : device_icons::devicePalette)
        out.append(QColor::fromRgba(argb));
    return out;
}

// The end of an action closes the dialog view it came from, and only that
// one; nothing when that dialog is gone already.
inline void closeDialogView(const QPointer<QObject> &dialog)
{
    if (dialog)
        QMetaObject::invokeMethod(dialog, "closeRequested", Qt::DirectConnection);
}

} // namespace quorvel
