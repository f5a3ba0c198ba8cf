// The host's store of what the shell handed to the program: paths from the
// first instance's command line and from every later process, kept in
// arrival order until the library clears them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "file_query.h"

namespace hostcore {

class ShareTargetHandler {
public:
    using AttributeQuery = std::function<FileAttributes(const std::string &utf8Path)>;

    explicit ShareTargetHandler(AttributeQuery query = {});
    ~ShareTargetHandler();

    ShareTargetHandler(const ShareTargetHandler &) = delete;
    ShareTargetHandler &operator=(const ShareTargetHandler &) = delete;

    // True when the item was stored or was a copy-text notification action
    // (which empties the store), false when it was refused.
    bool HandleShareRequest(const std::u16string &item);
    bool HasShareData() const;
    std::string GetSharedText() const { return sharedText_; }
    std::vector<std::string> GetSharedFiles() const { return sharedFiles_; }
    void ClearShareData();

private:
    std::string sharedText_;
    std::vector<std::string> sharedFiles_;
    AttributeQuery query_;
};

} // namespace hostcore
