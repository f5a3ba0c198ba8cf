// The share-target store and the share channel in front of it: items as
// UTF-16 units separated by NUL units (unpaired surrogates included), then
// the rest of the input as a method call to the channel. Nothing empty is
// ever stored, and the channel's answers agree with the store.
#include <string>

#include "fuzz_support.h"
#include "host_log.h"
#include "share_channel.h"
#include "share_target_handler.h"

using fuzz::check;
using namespace hostcore;

namespace {
codec::Envelope call(ShareChannelDispatcher &channel, const char *method)
{
    const auto reply = codec::decodeEnvelope(channel.HandleMessage(codec::encodeMethodCall({method, codec::Value()})));
    check(reply.has_value());
    return *reply;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SetLogFilePath("/dev/null");
    SetLogFallbackPath("/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ShareTargetHandler store([](const std::string &path) {
        FileAttributes attributes;
        attributes.exists = !path.empty() && path[0] == '/';
        return attributes;
    });
    ShareChannelDispatcher channel(store);

    // Items up to a pair of 0xFF bytes; the channel message after it.
    std::size_t at = 0;
    std::u16string item;
    for (; at + 1 < size; at += 2) {
        if (data[at] == 0xFF && data[at + 1] == 0xFF) {
            at += 2;
            break;
        }
        const char16_t unit = static_cast<char16_t>(data[at] | (data[at + 1] << 8));
        if (unit == 0) {
            store.HandleShareRequest(item);
            item.clear();
        } else {
            item.push_back(unit);
        }
    }
    if (!item.empty())
        store.HandleShareRequest(item);

    for (const std::string &file : store.GetSharedFiles())
        check(!file.empty());

    const codec::Bytes message(data + std::min(at, size), data + size);
    channel.HandleMessage(message);

    const auto files = call(channel, "getSharedFiles").result;
    check(files.asList() && files.asList()->size() == store.GetSharedFiles().size());
    check(call(channel, "hasShareData").result == codec::Value(store.HasShareData()));
    call(channel, "clearShareData");
    check(!store.HasShareData());
    return 0;
}
