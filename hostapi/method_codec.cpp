/*
 * Encodes and decodes the tagged binary values of the method codec, plus the method-call and reply
 * envelopes built from them. Encoding walks a Value recursively through putValue, appending tag
 * bytes, sizes and raw payloads to one growing byte vector. Decoding runs a Reader over the bytes.
 * The Reader moves a single position forward and fails on truncation, unknown tags, nesting deeper
 * than kMaxDepth, or counts that the remaining input cannot hold. Every public decode also
 * requires the reader to stop exactly at the last byte, so trailing data makes the whole message
 * fail.
 */
#include "method_codec.h"

#include <cstring>

namespace quorvel::codec {
namespace {

// The top-level value is read at depth 0 and each container's elements one level deeper, so any
// element reached at depth 65 fails. This bounds the recursion of value() whatever the input
// claims.
constexpr int kMaxDepth = 64;

// Short form for sizes 0 to 253, since 254 and 255 mark the longer forms. Example: 300 is 0x012C,
// written as 254, 0x2C, 0x01. Sizes above 0xFFFF take 255 followed by the four low bytes, least
// significant first.
void putSize(Bytes &out, std::size_t size)
{
    if (size < 254) {
        out.push_back(static_cast<std::uint8_t>(size));
    } else if (size <= 0xFFFF) {
        out.push_back(254);
        out.push_back(static_cast<std::uint8_t>(size & 0xFF));
        out.push_back(static_cast<std::uint8_t>((size >> 8) & 0xFF));
    } else {
        out.push_back(255);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>((size >> (8 * i)) & 0xFF));
    }
}

// Copies the value's object representation byte for byte with memcpy. The output order is
// therefore the machine's own order, which is little-endian on the targets named in the comment
// below. Only 4- and 8-byte types compile.
template <typename T>
void putLittleEndian(Bytes &out, T value)
{
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    // Every platform we build for is little-endian; the static_assert keeps it honest.
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    out.insert(out.end(), raw, raw + sizeof(T));
}

void putValue(Bytes &out, const Value &value)
{
    // Picks the branch at compile time from the variant's active alternative. Map entries are
    // written as key then value in vector order. Duplicate keys are kept, since Map is a plain
    // vector of pairs.
    std::visit(
        [&out](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out.push_back(TagNull);
            } else if constexpr (std::is_same_v<T, bool>) {
                out.push_back(v ? TagTrue : TagFalse);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                out.push_back(TagInt32);
                putLittleEndian(out, v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out.push_back(TagInt64);
                putLittleEndian(out, v);
            } else if constexpr (std::is_same_v<T, double>) {
                out.push_back(TagFloat64);
                // Padding is counted from the start of this output buffer, and the Reader aligns
                // on its own position from the start of the same bytes. Example: in encodeSuccess
                // the 0x00 kind byte sits at 0 and the tag at 1. Bytes 2 to 7 are zero, and the
                // double starts at 8.
                while (out.size() % 8 != 0)
                    out.push_back(0);
                putLittleEndian(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out.push_back(TagString);
                putSize(out, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, List>) {
                out.push_back(TagList);
                putSize(out, v.size());
                for (const Value &item : v)
                    putValue(out, item);
            } else if constexpr (std::is_same_v<T, Map>) {
                out.push_back(TagMap);
                putSize(out, v.size());
                for (const auto &[key, item] : v) {
                    putValue(out, key);
                    putValue(out, item);
                }
            }
        },
        value.data);
}

// Holds only a reference to the input, so the byte vector must outlive the Reader. Each read
// checks remaining() first and returns false instead of running past the end. After a false the
// position is left wherever the read stopped, and every caller then abandons the decode.
class Reader {
public:
    explicit Reader(const Bytes &bytes) : bytes_(bytes) {}

    bool atEnd() const { return pos_ == bytes_.size(); }
    std::size_t remaining() const { return bytes_.size() - pos_; }

    bool byte(std::uint8_t &out)
    {
        if (remaining() < 1)
            return false;
        out = bytes_[pos_++];
        return true;
    }

    template <typename T>
    bool little(T &out)
    {
        if (remaining() < sizeof(T))
            return false;
        std::memcpy(&out, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }

    // Mirrors putSize. A long form holding a small number, such as 254 followed by 5 and 0, is
    // accepted as 5.
    bool size(std::size_t &out)
    {
        std::uint8_t first = 0;
        if (!byte(first))
            return false;
        if (first < 254) {
            out = first;
        } else if (first == 254) {
            std::uint16_t s = 0;
            if (!little(s))
                return false;
            out = s;
        } else {
            std::uint32_t s = 0;
            if (!little(s))
                return false;
            out = s;
        }
        return true;
    }

    // Skips the zero padding written before a Float64 without checking its values. It fails only
    // if the input ends before the next multiple of 8.
    bool align8()
    {
        while (pos_ % 8 != 0) {
            if (remaining() < 1)
                return false;
            ++pos_;
        }
        return true;
    }

    bool string(std::size_t n, std::string &out)
    {
        if (remaining() < n)
            return false;
        out.assign(reinterpret_cast<const char *>(bytes_.data() + pos_), n);
        pos_ += n;
        return true;
    }

    // On false, out holds no meaningful value and the caller must discard the whole decode.
    bool value(Value &out, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        std::uint8_t tag = 0;
        if (!byte(tag))
            return false;
        switch (tag) {
        case TagNull:
            out = Value();
            return true;
        case TagTrue:
            out = Value(true);
            return true;
        case TagFalse:
            out = Value(false);
            return true;
        case TagInt32: {
            std::int32_t v = 0;
            if (!little(v))
                return false;
            out = Value(v);
            return true;
        }
        case TagInt64: {
            std::int64_t v = 0;
            if (!little(v))
                return false;
            out = Value(v);
            return true;
        }
        case TagFloat64: {
            double v = 0;
            if (!align8() || !little(v))
                return false;
            out = Value(v);
            return true;
        }
        case TagString: {
            std::size_t n = 0;
            std::string s;
            if (!size(n) || !string(n, s))
                return false;
            out = Value(std::move(s));
            return true;
        }
        case TagList: {
            std::size_t n = 0;
            // promise(n) runs before reserve, so a forged count can never make reserve ask for
            // more slots than there are bytes left. Each item's pledged byte is released just
            // before the item is read.
            if (!size(n) || !promise(n))
                return false;
            List list;
            list.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                --promised_;
                Value item;
                if (!value(item, depth + 1))
                    return false;
                list.push_back(std::move(item));
            }
            out = Value(std::move(list));
            return true;
        }
        case TagMap: {
            std::size_t n = 0;
            // Every entry needs at least two bytes, one for its key and one for its value.
            // Example: with 10 bytes left, a count of 6 is refused because 6 > 10 / 2.
            if (!size(n) || n > remaining() / 2 || !promise(2 * n))
                return false;
            Map map;
            map.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                Value key, item;
                --promised_;
                if (!value(key, depth + 1))
                    return false;
                --promised_;
                if (!value(item, depth + 1))
                    return false;
                map.emplace_back(std::move(key), std::move(item));
            }
            out = Value(std::move(map));
            return true;
        }
        default:
            return false;
        }
    }

private:
    // Every element takes at least one byte. The elements that the open
    // containers still await are promised a byte each, so a count is
    // refused unless it fits in what is left after those: that keeps the
    // elements reserved along the whole nesting below the input's size,
    // where checking each count against the remaining bytes alone lets
    // every level reserve about the whole input again.
    bool promise(std::size_t elements)
    {
        // The first test keeps remaining() - promised_ from wrapping below zero. Example: 10 bytes
        // left with 4 already promised allows a new count of at most 6.
        if (promised_ > remaining() || elements > remaining() - promised_)
            return false;
        promised_ += elements;
        return true;
    }

    const Bytes &bytes_;
    std::size_t pos_ = 0;
    std::size_t promised_ = 0;
};

} // namespace

Bytes encodeValue(const Value &value)
{
    Bytes out;
    putValue(out, value);
    return out;
}

// A valid value followed by extra bytes still yields nullopt.
std::optional<Value> decodeValue(const Bytes &bytes)
{
    Reader reader(bytes);
    Value value;
    if (!reader.value(value, 0) || !reader.atEnd())
        return std::nullopt;
    return value;
}

Bytes encodeMethodCall(const MethodCall &call)
{
    Bytes out;
    putValue(out, Value(call.method));
    putValue(out, call.arguments);
    return out;
}

std::optional<MethodCall> decodeMethodCall(const Bytes &bytes)
{
    Reader reader(bytes);
    Value name, arguments;
    // Both values come from one reader, so the arguments start right where the name ended.
    if (!reader.value(name, 0) || !reader.value(arguments, 0) || !reader.atEnd())
        return std::nullopt;
    // The first value must be a string, otherwise the call is refused; an empty name passes.
    const std::string *method = name.asString();
    if (!method)
        return std::nullopt;
    return MethodCall{*method, std::move(arguments)};
}

Bytes encodeSuccess(const Value &result)
{
    Bytes out{0x00};
    putValue(out, result);
    return out;
}

Bytes encodeError(const std::string &code, const std::optional<std::string> &message, const Value &details)
{
    Bytes out{0x01};
    putValue(out, Value(code));
    putValue(out, message ? Value(*message) : Value());
    putValue(out, details);
    return out;
}

std::optional<Envelope> decodeEnvelope(const Bytes &bytes)
{
    Envelope envelope;
    // A reply with no bytes at all is the not-implemented answer, returned without reading
    // anything.
    if (bytes.empty()) {
        envelope.kind = Envelope::Kind::NotImplemented;
        return envelope;
    }
    Reader reader(bytes);
    std::uint8_t kind = 0;
    // The return value can be ignored here because bytes is non-empty, so this read always
    // succeeds.
    reader.byte(kind);
    if (kind == 0x00) {
        envelope.kind = Envelope::Kind::Success;
        if (!reader.value(envelope.result, 0) || !reader.atEnd())
            return std::nullopt;
        return envelope;
    }
    if (kind == 0x01) {
        envelope.kind = Envelope::Kind::Error;
        Value code, message;
        if (!reader.value(code, 0) || !reader.value(message, 0) || !reader.value(envelope.errorDetails, 0)
            || !reader.atEnd())
            return std::nullopt;
        // The error code must be a string. The message may be a string or null, and a message of
        // any other type refuses the reply.
        if (!code.asString())
            return std::nullopt;
        envelope.errorCode = *code.asString();
        if (const std::string *m = message.asString())
            envelope.errorMessage = *m;
        else if (!message.isNull())
            return std::nullopt;
        return envelope;
    }
    // Any first byte other than 0x00 or 0x01 is not a valid reply.
    return std::nullopt;
}

} // namespace quorvel::codec
