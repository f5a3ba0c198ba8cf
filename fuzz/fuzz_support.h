// What every harness shares: a failed property aborts, which libFuzzer
// reports as a crash and keeps the input for.
#pragma once

#include <cstdlib>

namespace fuzz {

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace fuzz
