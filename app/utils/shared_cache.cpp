/*
 * Holds the process-wide cache generation counter, starting at 1 and only incremented.
 */
#include "shared_cache.h"

namespace quorvel {

namespace {
quint64 generation = 1;
}

quint64 CacheGeneration::current() { return generation; }

void CacheGeneration::bump() { ++generation; }

} // namespace quorvel
