// The first instance's own command-line paths go into the store before the
// library starts, so its first "hasShareData" already sees them.
#pragma once

#include <string>
#include <vector>

#include "share_target_handler.h"

namespace hostcore {

void StoreInitialPaths(ShareTargetHandler &store, const std::vector<std::string> &initialPaths);

} // namespace hostcore
