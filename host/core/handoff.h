// The message one host process sends another: a shared path, exactly as the
// Windows hand-off carries it in WM_COPYDATA (dwData 1025, the UTF-16 path
// followed by two NUL units). On Linux the same payload travels in a frame
// over a local socket: u32 tag, u32 byte count, the bytes; the answer is a
// u32, nonzero when the path was taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostcore {

inline constexpr std::uint32_t kHandoffSharedPath = 1025;
// Linux only: "bring the window to the front", what a second Windows
// process does with SetForegroundWindow.
inline constexpr std::uint32_t kHandoffActivate = 1026;
// Nothing legitimate comes near this; anything larger is refused unread.
inline constexpr std::uint32_t kHandoffMaxBytes = 64 * 1024;

// lpData for one path: UTF-16 units, NUL, NUL; 2 * (n + 2) bytes.
std::vector<std::uint8_t> EncodeHandoffPath(const std::u16string &path);

// Reads the path up to its first NUL without ever looking past `size`
// bytes. Refuses odd sizes and data with no NUL inside it.
std::optional<std::u16string> DecodeHandoffPath(const std::uint8_t *data, std::size_t size);

struct HandoffFrame {
    std::uint32_t tag = 0;
    std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> EncodeHandoffFrame(const HandoffFrame &frame);

// Incremental reader for a byte stream of frames.
class HandoffFrameReader {
public:
    void Feed(const std::uint8_t *data, std::size_t size);
    // The next complete frame, if one has arrived.
    std::optional<HandoffFrame> Next();
    // Set once a frame announced more than kHandoffMaxBytes; the stream is
    // then unusable.
    bool Failed() const { return failed_; }
    // Bytes moved to the front of the buffer so far. Frames are taken from
    // an offset and the consumed prefix is dropped once per Feed, so this
    // stays below the bytes fed however many frames one chunk holds.
    std::size_t BytesMoved() const { return moved_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t offset_ = 0; // start of the first unread frame in buffer_
    std::size_t moved_ = 0;
    bool failed_ = false;
};

std::vector<std::uint8_t> EncodeHandoffAnswer(std::uint32_t answer);

} // namespace hostcore
