/*
 * Turns each encoded method call from the library into a store query and an encoded reply. The
 * call is decoded and matched by exact method name. It is then answered from the referenced
 * ShareTargetHandler and wrapped in a success envelope; anything undecodable or unknown gets the
 * not-implemented reply. The store is read on every call, so answers include items added since the
 * previous call until clearShareData empties it.
 */
#include "share_channel.h"

#include "host_log.h"

namespace hostcore {

codec::Bytes ShareChannelDispatcher::HandleMessage(const codec::Bytes &message)
{
    const auto call = codec::decodeMethodCall(message);
    if (!call) {
        WriteWindowLog("[VANTRELL_WINDOW] ❌ Malformed method call (%zu bytes)", message.size());
        return codec::encodeNotImplemented();
    }
    const std::string &method = call->method;
    WriteWindowLog("[VANTRELL_WINDOW] 📞 Method call: %s", method.c_str());

    if (method == "hasShareData") {
        // HasShareData writes its own log line, so each hasShareData call also leaves that line
        // ahead of the debug lines below.
        const bool has = store_.HasShareData();
        const std::string text = store_.GetSharedText();
        const std::vector<std::string> files = store_.GetSharedFiles();
        WriteWindowLog("[VANTRELL_WINDOW] 📊 hasShareData called, returning: %s", has ? "true" : "false");
        WriteWindowLog("[VANTRELL_WINDOW] 📊 Debug - Text data empty: %s, Files count: %zu",
                       text.empty() ? "true" : "false", files.size());
        if (!text.empty())
            WriteWindowLog("[VANTRELL_WINDOW] 📊 Debug - Text data: %s", text.c_str());
        for (std::size_t i = 0; i < files.size(); ++i)
            WriteWindowLog("[VANTRELL_WINDOW] 📊 Debug - File[%zu]: %s", i, files[i].c_str());
        return codec::encodeSuccess(codec::Value(has));
    }
    if (method == "getSharedText") {
        const std::string text = store_.GetSharedText();
        WriteWindowLog("[VANTRELL_WINDOW] 📝 getSharedText: %s", text.empty() ? "empty" : text.c_str());
        // Empty text is answered with a null value, not an empty string.
        return codec::encodeSuccess(text.empty() ? codec::Value() : codec::Value(text));
    }
    if (method == "getSharedFiles") {
        const std::vector<std::string> files = store_.GetSharedFiles();
        WriteWindowLog("[VANTRELL_WINDOW] 📁 getSharedFiles: %zu file(s)", files.size());
        // Paths go out as a list of string values in store order, duplicates kept.
        codec::List list;
        list.reserve(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            WriteWindowLog("[VANTRELL_WINDOW] 📁   File[%zu]: %s", i, files[i].c_str());
            list.emplace_back(files[i]);
        }
        return codec::encodeSuccess(codec::Value(std::move(list)));
    }
    if (method == "getSourceApp") {
        WriteWindowLog("[VANTRELL_WINDOW] 📱 getSourceApp: Windows App");
        // The answer is the fixed kSourceAppName, whatever process supplied the data.
        return codec::encodeSuccess(codec::Value(kSourceAppName));
    }
    if (method == "clearShareData") {
        WriteWindowLog("[VANTRELL_WINDOW] 🧹 clearShareData called");
        // Empties both text and files; hasShareData answers false until the next stored item.
        store_.ClearShareData();
        return codec::encodeSuccess(codec::Value());
    }
    WriteWindowLog("[VANTRELL_WINDOW] ❌ Unknown method: %s", method.c_str());
    return codec::encodeNotImplemented();
}

codec::Bytes ShareChannelDispatcher::OnNewShareDataCall()
{
    // The call carries a null argument; the paths themselves stay in the store and are fetched
    // through getSharedFiles.
    return codec::encodeMethodCall({"onNewShareData", codec::Value()});
}

} // namespace hostcore
