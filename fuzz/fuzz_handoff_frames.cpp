// The first instance's reader of hand-off frames, fed in the pieces a
// socket might deliver: every frame it yields is within the size limit, its
// path payload decodes without reading past it and round-trips.
#include <algorithm>
#include <memory>

#include "fuzz_support.h"
#include "handoff.h"

using fuzz::check;
using namespace hostcore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the piece size, so one input covers many splits.
    const std::size_t piece = 1 + data[0] * 37;
    ++data;
    --size;

    HandoffFrameReader reader;
    std::size_t fed = 0, consumed = 0;
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        reader.Feed(data + at, n);
        fed += n;
        while (auto frame = reader.Next()) {
            check(frame->data.size() <= kHandoffMaxBytes);
            consumed += 8 + frame->data.size();
            // An exact-size copy, so the sanitizer sees any read past the payload.
            auto exact = std::make_unique<std::uint8_t[]>(frame->data.size());
            std::copy(frame->data.begin(), frame->data.end(), exact.get());
            if (const auto path = DecodeHandoffPath(exact.get(), frame->data.size())) {
                const auto encoded = EncodeHandoffPath(*path);
                check(DecodeHandoffPath(encoded.data(), encoded.size()) == path);
            }
        }
        check(consumed <= fed);
        check(reader.BytesMoved() <= fed);
    }
    if (!reader.Failed())
        check(fed - consumed < 8 + kHandoffMaxBytes);
    return 0;
}
