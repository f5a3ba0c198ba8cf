// The binary method codec spoken on the host's method channels.
//
// Each value is a tag byte followed by its payload, little-endian. Sizes take
// one byte below 254, 254 + uint16, or 255 + uint32. Float64 payloads are
// aligned to 8 bytes from the start of the message. A method call is the
// method name as a string value followed by its argument value; a reply is
// 0x00 + value (success), 0x01 + code + message + details (error), or no
// bytes at all (not implemented).
//
// Plain C++ on purpose: the same code runs in the Linux host, the Windows
// host (built with mingw) and the application library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel::codec {

using Bytes = std::vector<std::uint8_t>;

struct Value;
using List = std::vector<Value>;
using Map = std::vector<std::pair<Value, Value>>;

struct Value {
    using Storage = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, List, Map>;
    Storage data;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data(b) {}
    Value(std::int32_t i) : data(i) {}
    Value(std::int64_t i) : data(i) {}
    Value(double d) : data(d) {}
    Value(std::string s) : data(std::move(s)) {}
    Value(const char *s) : data(std::string(s)) {}
    Value(List l) : data(std::move(l)) {}
    Value(Map m) : data(std::move(m)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(data); }
    const bool *asBool() const { return std::get_if<bool>(&data); }
    const std::string *asString() const { return std::get_if<std::string>(&data); }
    const List *asList() const { return std::get_if<List>(&data); }
    const Map *asMap() const { return std::get_if<Map>(&data); }

    friend bool operator==(const Value &a, const Value &b) { return a.data == b.data; }
};

enum Tag : std::uint8_t {
    TagNull = 0x00,
    TagTrue = 0x01,
    TagFalse = 0x02,
    TagInt32 = 0x03,
    TagInt64 = 0x04,
    TagFloat64 = 0x06,
    TagString = 0x07,
    TagList = 0x0C,
    TagMap = 0x0D,
};

Bytes encodeValue(const Value &value);
// Refuses truncated input, unknown tags, trailing bytes and absurd nesting.
std::optional<Value> decodeValue(const Bytes &bytes);

struct MethodCall {
    std::string method;
    Value arguments;
};

Bytes encodeMethodCall(const MethodCall &call);
std::optional<MethodCall> decodeMethodCall(const Bytes &bytes);

struct Envelope {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    Value result;                       // success
    std::string errorCode;              // error
    std::optional<std::string> errorMessage;
    Value errorDetails;
};

Bytes encodeSuccess(const Value &result);
Bytes encodeError(const std::string &code, const std::optional<std::string> &message, const Value &details = {});
inline Bytes encodeNotImplemented() { return {}; }
std::optional<Envelope> decodeEnvelope(const Bytes &bytes);

} // namespace quorvel::codec
