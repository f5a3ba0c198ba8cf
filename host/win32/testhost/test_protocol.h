// How a test process talks to the library stand-in inside the test host:
// WM_COPYDATA to the content view window, which is a child of the host's
// top-level window.
#pragma once

#include <windows.h>

namespace quorvel::win32::testhost {

inline constexpr wchar_t kContentViewClass[] = L"QuorvelTestContentView";

// lpData: an encoded method call for the share channel; wParam: the window
// that receives the reply envelope as WM_COPYDATA with kChannelReply.
// Answer: 1 when a handler was installed on the channel.
inline constexpr ULONG_PTR kChannelCall = 0x5157'0001;
inline constexpr ULONG_PTR kChannelReply = 0x5157'0002;
// Answer: how many "onNewShareData" calls the host has sent so far.
inline constexpr ULONG_PTR kNotificationCount = 0x5157'0003;

} // namespace quorvel::win32::testhost
