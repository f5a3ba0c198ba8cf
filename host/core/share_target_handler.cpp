/*
 * Holds the text and file paths handed to the program and decides what an incoming item does to
 * them. HandleShareRequest converts the UTF-16 item to UTF-8 and refuses empty items and
 * unexpanded placeholders. A brace-led payload naming a copy_text action empties the store
 * instead. Every other item is appended to the file list whether or not the attribute query finds
 * it, so HasShareData turns true after any accepted item.
 */
#include "share_target_handler.h"

#include "host_log.h"
#include "path_filter.h"
#include "utf.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace hostcore {
namespace {
const char *boolText(bool b) { return b ? "true" : "false"; }
} // namespace

// An empty query falls back to QueryFileAttributes, so query_ is callable in every later use;
// tests can pass their own.
ShareTargetHandler::ShareTargetHandler(AttributeQuery query)
    : query_(query ? std::move(query) : AttributeQuery(&QueryFileAttributes))
{
}

// The deletion's result is ignored; a key that is absent leaves nothing to do.
ShareTargetHandler::~ShareTargetHandler()
{
#ifdef _WIN32
    // Nothing creates this key any more; an older build may have left it.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\Quorvel.ShareTarget");
#endif
}

bool ShareTargetHandler::HasShareData() const
{
    // Either text or files is enough; the log line is written on every call, including those made
    // from HandleShareRequest and the channel.
    const bool result = !sharedText_.empty() || !sharedFiles_.empty();
    WriteWindowLog("[SHARE_TARGET] HasShareData() called - Text empty: %s, Files count: %zu, Result: %s",
                   boolText(sharedText_.empty()), sharedFiles_.size(), boolText(result));
    return result;
}

void ShareTargetHandler::ClearShareData()
{
    sharedText_.clear();
    sharedFiles_.clear();
}

bool ShareTargetHandler::HandleShareRequest(const std::u16string &item)
{
    WriteWindowLog("[SHARE_TARGET] ========== HandleShareRequest START ==========");

    // An empty item names nothing; storing it would report a share that
    // the library can only fail to open.
    if (item.empty()) {
        WriteWindowLog("[SHARE_TARGET] ❌ Empty share request refused");
        WriteWindowLog("[SHARE_TARGET] ========== HandleShareRequest END (empty) ==========");
        return false;
    }
    // Lenient: unpaired surrogates become U+FFFD, so a damaged path is still logged and stored
    // rather than refused.
    const std::string text = WideToUtf8Lenient(item);
    if (text.empty()) {
        WriteWindowLog("[SHARE_TARGET] ❌ Failed to convert to UTF-8 (size: %d)", 0);
        return false;
    }

    WriteWindowLog("[SHARE_TARGET] 📥 Share request received: %s", text.c_str());
    WriteWindowLog("[SHARE_TARGET] 📥 Share request received (wstring length: %zu)", item.size());
    WriteWindowLog("[SHARE_TARGET] 📝 UTF-8 length: %zu bytes", text.size());
    WriteWindowLog("[SHARE_TARGET] 📝 UTF-8 content: '%s'", text.c_str());

    // Checked here too, so a caller other than StoreInitialPaths cannot store a placeholder
    // either.
    if (IsShellPlaceholder(text)) {
        WriteWindowLog("[SHARE_TARGET] ❌ ERROR: Received literal %%1 - Windows did not expand placeholder!");
        WriteWindowLog("[SHARE_TARGET] ❌ This means the registry/shortcut command format is incorrect");
        WriteWindowLog("[SHARE_TARGET] ❌ The file path was not passed correctly from Windows");
        WriteWindowLog("[SHARE_TARGET] ❌ NOT storing invalid file path");
        WriteWindowLog("[SHARE_TARGET] ========== HandleShareRequest END (invalid %%1) ==========");
        return false;
    }

    // A leading '{' marks a payload; the markers below are searched as plain substrings anywhere
    // in it, not parsed.
    if (!text.empty() && text[0] == '{') {
        WriteWindowLog("[SHARE_TARGET] 🔍 Data looks like key-value payload, checking for notification action...");
        if (text.find("action:copy_text") != std::string::npos) {
            WriteWindowLog("[SHARE_TARGET] ✅ Detected 'copy_text' action in payload");
            WriteWindowLog("[SHARE_TARGET] ℹ️ This is a notification action, NOT a file share - skipping file storage");
            WriteWindowLog("[SHARE_TARGET] ℹ️ Clearing shared data and returning - notification handler will process this");
            // Empties the whole store, dropping paths queued earlier, and reports success without
            // storing the payload.
            sharedFiles_.clear();
            sharedText_.clear();
            WriteWindowLog("[SHARE_TARGET] ========== HandleShareRequest END (copy_text action) ==========");
            return true;
        }
        // Only logged: the payload then falls through and is stored as a file path like any other
        // item.
        if (text.find("quick_open:true") != std::string::npos) {
            WriteWindowLog("[SHARE_TARGET] ✅ Detected 'quick_open' action in payload");
            WriteWindowLog("[SHARE_TARGET] ℹ️ This is a notification action - will be handled by notification service");
        }
    }

    WriteWindowLog("[SHARE_TARGET] 🔍 Checking if file exists: %s", text.c_str());
    // The result only changes what is logged; both branches append the text, so a missing file
    // still counts as shared.
    const FileAttributes attributes = query_(text);
    WriteWindowLog("[SHARE_TARGET] 🔍 File attributes result: 0x%08X", static_cast<unsigned>(attributes.attributes));
    if (!attributes.exists) {
        WriteWindowLog("[SHARE_TARGET] ⚠️ File attributes check failed");
        WriteWindowLog("[SHARE_TARGET] ⚠️ File not found (error: %lu)", attributes.error);
        WriteWindowLog("[SHARE_TARGET] ⚠️ File path attempted: %s", text.c_str());
        WriteWindowLog("[SHARE_TARGET] 📁 Storing as file path anyway: %s", text.c_str());
        sharedFiles_.push_back(text);
        WriteWindowLog("[SHARE_TARGET] ✅ Stored as file path: %s", text.c_str());
    } else {
        WriteWindowLog("[SHARE_TARGET] ✅ File exists! Attributes: 0x%08X", static_cast<unsigned>(attributes.attributes));
        WriteWindowLog("[SHARE_TARGET] 📁 Adding file: %s", text.c_str());
        sharedFiles_.push_back(text);
        WriteWindowLog("[SHARE_TARGET] ✅ Stored as file: %s", text.c_str());
    }

    WriteWindowLog("[SHARE_TARGET] ✅ sharedFiles_ count: %zu", sharedFiles_.size());
    // Called for its log line; right after a push it is always true.
    const bool has = HasShareData();
    WriteWindowLog("[SHARE_TARGET] ✅ HasShareData after storing: %s", boolText(has));
    WriteWindowLog("[SHARE_TARGET] ========== HandleShareRequest END ==========");
    return true;
}

} // namespace hostcore
