// What the method codec's decoder allocates for input crafted to make it
// reserve room for elements that cannot be there. Counted with a replaced
// global operator new, so this file is a test program of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "method_codec.h"

namespace {
bool counting = false;
std::size_t allocatedBytes = 0;
} // namespace

// All out of line on purpose: where GCC inlines one side into a caller that
// also sees the other, it pairs std::malloc with operator delete, or operator
// new with std::free, and reports a mismatch (-Wmismatched-new-delete, from
// -O1 on), although the two sides here match.
[[gnu::noinline]] void *operator new(std::size_t size)
{
    if (counting)
        allocatedBytes += size;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void *operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void *p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void *p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void *p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace codec = quorvel::codec;

namespace {

std::size_t bytesAllocatedDecoding(const codec::Bytes &input, bool expectDecoded)
{
    allocatedBytes = 0;
    counting = true;
    const bool decoded = codec::decodeValue(input).has_value();
    counting = false;
    EXPECT_EQ(decoded, expectDecoded);
    return allocatedBytes;
}

void putContainer(codec::Bytes &out, std::uint8_t tag, std::uint32_t count)
{
    out.push_back(tag);
    out.push_back(255);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
}

} // namespace

class CodecBudget : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(CodecBudget, NestedCountsCannotEachClaimTheWholeInput)
{
    // 60 containers inside each other, each announcing as many elements as
    // there are bytes after its header (a map's entry takes two), then
    // 256 KiB of nulls: every count alone fits in the remaining input, but
    // together they claim it 60 times.
    const std::uint8_t tag = GetParam();
    const std::size_t perElement = tag == codec::TagMap ? 2 : 1;
    constexpr std::size_t kDepth = 60;
    constexpr std::size_t kNulls = 256 * 1024;
    const std::size_t total = kDepth * 6 + kNulls;
    codec::Bytes crafted;
    for (std::size_t level = 0; level < kDepth; ++level)
        putContainer(crafted, tag, static_cast<std::uint32_t>((total - crafted.size() - 6) / perElement));
    crafted.insert(crafted.end(), kNulls, codec::TagNull);
    ASSERT_EQ(crafted.size(), total);

    // A decoded value costs one element per input byte at most; twice that
    // leaves room for the containers' own growth, not for a second claim.
    EXPECT_LE(bytesAllocatedDecoding(crafted, false), 2 * sizeof(codec::Value) * crafted.size());
}

INSTANTIATE_TEST_SUITE_P(Containers, CodecBudget, ::testing::Values(codec::TagList, codec::TagMap),
                         [](const auto &info) { return info.param == codec::TagMap ? "map" : "list"; });

TEST(CodecBudgetHonest, DeepAndWideValuesStillDecode)
{
    // Honest counts at the same depth and width decode, within the same budget.
    constexpr std::uint32_t kNulls = 256 * 1024;
    codec::Bytes honest;
    for (int level = 0; level < 60; ++level)
        putContainer(honest, codec::TagList, 1);
    putContainer(honest, codec::TagMap, kNulls / 2);
    honest.insert(honest.end(), kNulls, codec::TagNull);
    EXPECT_LE(bytesAllocatedDecoding(honest, true), 2 * sizeof(codec::Value) * honest.size());
}
