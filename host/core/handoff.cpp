/*
 * Builds and reads the hand-off bytes. A path payload is little-endian UTF-16 units ended by NUL
 * units, and a frame is a little-endian tag, a byte count and the payload. HandoffFrameReader
 * buffers the bytes it is fed and hands out whole frames from an offset. It drops the consumed
 * prefix only at the next Feed, so Next can be called repeatedly after each Feed.
 */
#include "handoff.h"

#include <cstring>

namespace hostcore {
namespace {

void putU32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

std::uint32_t getU32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
         | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace

std::vector<std::uint8_t> EncodeHandoffPath(const std::u16string &path)
{
    std::vector<std::uint8_t> out;
    out.reserve(2 * (path.size() + 2));
    for (char16_t unit : path) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    // Two NUL units, four zero bytes, end the path, so "ab" becomes 61 00 62 00 00 00 00 00.
    out.insert(out.end(), 4, 0);
    return out;
}

std::optional<std::u16string> DecodeHandoffPath(const std::uint8_t *data, std::size_t size)
{
    if (!data || size < 2 || size % 2 != 0)
        return std::nullopt;
    std::u16string path;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        // The first NUL unit ends the path, so bytes after it are never read. A payload with no
        // NUL unit before size runs out is refused.
        if (unit == 0)
            return path;
        path.push_back(unit);
    }
    return std::nullopt;
}

std::vector<std::uint8_t> EncodeHandoffFrame(const HandoffFrame &frame)
{
    std::vector<std::uint8_t> out;
    out.reserve(8 + frame.data.size());
    putU32(out, frame.tag);
    putU32(out, static_cast<std::uint32_t>(frame.data.size()));
    out.insert(out.end(), frame.data.begin(), frame.data.end());
    return out;
}

void HandoffFrameReader::Feed(const std::uint8_t *data, std::size_t size)
{
    if (failed_)
        return;
    // Drops the frames Next already returned before appending, counting the unread tail that moves
    // forward.
    if (offset_ > 0) {
        moved_ += buffer_.size() - offset_;
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
        offset_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

std::optional<HandoffFrame> HandoffFrameReader::Next()
{
    const std::size_t available = buffer_.size() - offset_;
    if (failed_ || available < 8)
        return std::nullopt;
    const std::uint8_t *head = buffer_.data() + offset_;
    const std::uint32_t size = getU32(head + 4);
    // The count is checked before the body arrives, so an oversized announcement fails at once.
    // The buffer is emptied, and later Feed and Next calls do nothing.
    if (size > kHandoffMaxBytes) {
        failed_ = true;
        buffer_.clear();
        offset_ = 0;
        return std::nullopt;
    }
    if (available < 8 + static_cast<std::size_t>(size))
        return std::nullopt;
    HandoffFrame frame;
    frame.tag = getU32(head);
    frame.data.assign(head + 8, head + 8 + size);
    offset_ += 8 + size;
    return frame;
}

std::vector<std::uint8_t> EncodeHandoffAnswer(std::uint32_t answer)
{
    std::vector<std::uint8_t> out;
    putU32(out, answer);
    return out;
}

} // namespace hostcore
