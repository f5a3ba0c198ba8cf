/*
 * Turns a captured exception into one line of text by rethrowing it and matching its type in the
 * order below, and forwards translation keys to tr() under a name that QObject members do not
 * hide.
 */
#include "failure_text.h"

#include "i18n/localization.h"
#include "services/service_error.h"

#include <supabase/errors.h>

namespace quorvel {

QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const supabase::Exception &error) {
        return error.fullText();
    } catch (const ServiceError &error) {
        return QStringLiteral("Exception: ") + error.message();
    } catch (const std::exception &error) {
        return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
    } catch (...) {
        // A failure of no known type still yields text, so a caller always has a string to show.
        return QStringLiteral("Exception: unknown failure");
    }
}

QString trKey(const QString &key, const QStringList &arguments) { return tr(key, arguments); }

} // namespace quorvel
