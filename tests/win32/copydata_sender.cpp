// Sends the test host one hand-off message of a chosen shape and exits with
// the window's answer: 0 refused, 1 taken; 2 no window, 3 the send failed.
//   copydata_sender <valid|wrong-id|odd-size|no-nul> <path>
// The payload sits at the very end of a readable page with an inaccessible
// page after it, so its buffer is exactly cbData bytes long.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "handoff.h"
#include "wide.h"
#include "win32_window.h"

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3)
        return 64;
    const std::wstring shape = argv[1];
    std::vector<std::uint8_t> payload = hostcore::EncodeHandoffPath(quorvel::win32::ToU16(argv[2]));
    ULONG_PTR id = hostcore::kHandoffSharedPath;
    if (shape == L"wrong-id")
        id = hostcore::kHandoffSharedPath - 1;
    else if (shape == L"odd-size")
        payload.pop_back();
    else if (shape == L"no-nul")
        payload.resize(payload.size() - 4);
    else if (shape != L"valid")
        return 64;

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const SIZE_T page = system.dwPageSize;
    const SIZE_T pages = (payload.size() + page - 1) / page + 1;
    auto *base = static_cast<std::uint8_t *>(VirtualAlloc(nullptr, pages * page, MEM_COMMIT | MEM_RESERVE,
                                                          PAGE_READWRITE));
    if (!base)
        return 3;
    DWORD old = 0;
    VirtualProtect(base + (pages - 1) * page, page, PAGE_NOACCESS, &old);
    std::uint8_t *data = base + (pages - 1) * page - payload.size();
    std::memcpy(data, payload.data(), payload.size());

    HWND window = FindWindowW(quorvel::win32::kWindowClassName, nullptr);
    if (!window)
        return 2;
    COPYDATASTRUCT message{};
    message.dwData = id;
    message.cbData = static_cast<DWORD>(payload.size());
    message.lpData = data;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message), SMTO_NORMAL, 10000, &answer))
        return 3;
    return answer != 0 ? 1 : 0;
}
