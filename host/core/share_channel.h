// The host's side of the share channel: decodes the library's method calls
// and answers them from the share-target store.
#pragma once

#include "method_codec.h"
#include "share_target_handler.h"

namespace hostcore {
namespace codec = quorvel::codec;

inline constexpr char kShareChannelName[] = "com.quorvel.share_intent";
inline constexpr char kSourceAppName[] = "Windows App";

class ShareChannelDispatcher {
public:
    explicit ShareChannelDispatcher(ShareTargetHandler &store) : store_(store) {}

    // Answers one encoded call with an encoded reply envelope; unknown or
    // undecodable calls get the empty "not implemented" reply.
    codec::Bytes HandleMessage(const codec::Bytes &message);

    // The call the host sends when a path arrives from another process.
    static codec::Bytes OnNewShareDataCall();

private:
    ShareTargetHandler &store_;
};

} // namespace hostcore
