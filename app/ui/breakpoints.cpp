#include "breakpoints.h"

namespace quorvel {

QString Breakpoints::widthClass(qreal width)
{
    // Inclusive upper bounds on whole logical pixels; a fractional width
    // belongs to the class of the pixel it starts in.
    if (width < 769)
        return QStringLiteral("MOBILE");
    if (width < 1025)
        return QStringLiteral("TABLET");
    if (width < 1921)
        return QStringLiteral("DESKTOP");
    return QStringLiteral("4K");
}

bool Breakpoints::isCompact(qreal width) { return widthClass(width) == QLatin1String("MOBILE"); }

} // namespace quorvel
