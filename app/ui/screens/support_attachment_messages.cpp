// The attachment action of the support pages. The attachment rules and the
// opening itself are the service's; the messages around it are the pages'.
#include "services/support_attachments.h"

#include "services/failure_text.h"
#include "ui/dialog_host.h"

namespace quorvel::SupportAttachments {

QCoro::Task<> openWithMessages(QString address)
{
    DialogHost::instance().showInfo(trKey(QStringLiteral("support_tickets.opening_file"), {displayName(address)}));
    try {
        co_await open(address);
    } catch (...) {
        DialogHost::instance().showError(
            trKey(QStringLiteral("support_tickets.error_opening"), {failureText(std::current_exception())}));
    }
}

} // namespace quorvel::SupportAttachments
