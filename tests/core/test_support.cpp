/*
 * Turns a captured exception into the text tests compare: a supabase::Exception's message,
 * otherwise what(), else a fixed phrase.
 */
#include "test_support.h"

#include <supabase/errors.h>

namespace coretest {

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const supabase::Exception &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace coretest
