// Work that nobody awaits still must not lose its failures: a task handed
// to runDetached() runs to its end, and whatever it throws is logged and reported
// to crash reporting (or only logged, where losing it is the right outcome).
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {

enum class DetachedFailure { Report, LogOnly };

void runDetached(QCoro::Task<> task, QString what, DetachedFailure onFailure = DetachedFailure::Report);

} // namespace quorvel
