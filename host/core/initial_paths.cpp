/*
 * Feeds the first instance's own command-line paths into the share store one at a time and logs
 * each step to the window log. It then reads the store back and logs what it holds. A placeholder
 * or a string that does not convert to UTF-16 is skipped on its own, so one bad argument does not
 * stop the rest.
 */
#include "initial_paths.h"

#include "host_log.h"
#include "path_filter.h"
#include "utf.h"

namespace hostcore {

void StoreInitialPaths(ShareTargetHandler &store, const std::vector<std::string> &initialPaths)
{
    WriteWindowLog("[VANTRELL_WINDOW] ========== VANTRELL WINDOW CONSTRUCTOR ==========");
    WriteWindowLog("[VANTRELL_WINDOW] 📥 Received %zu shared file path(s)", initialPaths.size());
    for (std::size_t i = 0; i < initialPaths.size(); ++i) {
        const std::string &path = initialPaths[i];
        WriteWindowLog("[VANTRELL_WINDOW] 📁 Processing file[%zu]: '%s'", i, path.c_str());
        // Tested here on the UTF-8 form; HandleShareRequest tests it again after converting back.
        if (IsShellPlaceholder(path)) {
            WriteWindowLog("[VANTRELL_WINDOW] ❌ ERROR: Received literal %%1 - skipping");
            continue;
        }
        const auto wide = Utf8ToWide(path);
        // An empty result is skipped as well, since the store refuses an empty item.
        if (!wide || wide->empty()) {
            WriteWindowLog("[VANTRELL_WINDOW] ❌ Failed to convert UTF-8 to wide string for file[%zu]", i);
            continue;
        }
        WriteWindowLog("[VANTRELL_WINDOW] 📁 Calling HandleShareRequest for file[%zu]...", i);
        // The returned bool is ignored; the readback below shows what was actually stored,
        // including items the store kept whose file does not exist.
        store.HandleShareRequest(*wide);
        WriteWindowLog("[VANTRELL_WINDOW] ✅ HandleShareRequest completed for file[%zu]", i);
    }
    const bool has = store.HasShareData();
    WriteWindowLog("[VANTRELL_WINDOW] ✅ HasShareData after processing: %s", has ? "true" : "false");
    const std::vector<std::string> files = store.GetSharedFiles();
    WriteWindowLog("[VANTRELL_WINDOW] ✅ Total files stored: %zu", files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        WriteWindowLog("[VANTRELL_WINDOW] ✅ GetSharedFiles[%zu]: %s", i, files[i].c_str());
    WriteWindowLog("[VANTRELL_WINDOW] ========== VANTRELL WINDOW CONSTRUCTOR END ==========");
}

} // namespace hostcore
