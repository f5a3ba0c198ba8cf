// The method codec: whatever decodes must encode to bytes that decode to
// the same encoding again, as a value, a method call and a reply envelope.
#include "fuzz_support.h"
#include "method_codec.h"

namespace codec = quorvel::codec;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const codec::Bytes input(data, data + size);

    if (const auto value = codec::decodeValue(input)) {
        // Encodings are compared, not values: a NaN is unequal to itself.
        const codec::Bytes encoded = codec::encodeValue(*value);
        const auto again = codec::decodeValue(encoded);
        check(again.has_value());
        check(codec::encodeValue(*again) == encoded);
        check(encoded.size() <= input.size() + 8 * input.size());
    }
    if (const auto call = codec::decodeMethodCall(input)) {
        const codec::Bytes encoded = codec::encodeMethodCall(*call);
        const auto again = codec::decodeMethodCall(encoded);
        check(again && again->method == call->method);
        check(codec::encodeMethodCall(*again) == encoded);
    }
    if (const auto envelope = codec::decodeEnvelope(input)) {
        codec::Bytes encoded;
        switch (envelope->kind) {
        case codec::Envelope::Kind::Success:
            encoded = codec::encodeSuccess(envelope->result);
            break;
        case codec::Envelope::Kind::Error:
            encoded = codec::encodeError(envelope->errorCode, envelope->errorMessage, envelope->errorDetails);
            break;
        case codec::Envelope::Kind::NotImplemented:
            check(input.empty());
            break;
        }
        const auto again = codec::decodeEnvelope(encoded);
        check(again && again->kind == envelope->kind && again->errorCode == envelope->errorCode
              && again->errorMessage == envelope->errorMessage);
    }
    return 0;
}
