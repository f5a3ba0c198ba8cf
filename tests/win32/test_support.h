// Helpers shared by the Windows host's tests.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "method_codec.h"

namespace win32test {

std::wstring ExecutableFolder();
// A fresh, empty folder under %TEMP%\quorvel-tests.
std::wstring FreshTempFolder(const std::wstring &name);
void WriteTextFile(const std::wstring &path, const std::string &content);
std::string ReadWholeFile(const std::wstring &path);

bool RegistryKeyExists(HKEY root, const std::wstring &path);

// Talks to the library stand-in inside a test host's content view: sends a
// method call on the share channel and waits for the reply envelope.
class ChannelClient {
public:
    ChannelClient();
    ~ChannelClient();
    ChannelClient(const ChannelClient &) = delete;
    ChannelClient &operator=(const ChannelClient &) = delete;

    // nullopt when the call did not get through or the reply is unreadable.
    std::optional<quorvel::codec::Envelope> Call(HWND view, const std::string &method);
    // The number of "onNewShareData" calls the view's responder received.
    LRESULT NotificationCount(HWND view);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    HWND window_ = nullptr;
    std::optional<quorvel::codec::Bytes> reply_;
};

} // namespace win32test
