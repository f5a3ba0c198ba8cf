#include "test_support.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "test_protocol.h"

namespace win32test {
namespace {

void removeTree(const std::wstring &folder)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace

std::wstring ExecutableFolder()
{
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::wstring path(buffer.data(), length);
    return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring FreshTempFolder(const std::wstring &name)
{
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base(temp, length);
    if (!base.empty() && base.back() == L'\\')
        base.pop_back();
    base += L"\\quorvel-tests";
    CreateDirectoryW(base.c_str(), nullptr);
    const std::wstring folder = base + L"\\" + name;
    removeTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void WriteTextFile(const std::wstring &path, const std::string &content)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadWholeFile(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string content;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        content.append(buffer, read);
    CloseHandle(file);
    return content;
}

bool RegistryKeyExists(HKEY root, const std::wstring &path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

ChannelClient::ChannelClient()
{
    static const ATOM windowClass = [] {
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = &ChannelClient::Procedure;
        info.hInstance = GetModuleHandleW(nullptr);
        info.lpszClassName = L"QuorvelTestChannelClient";
        return RegisterClassExW(&info);
    }();
    (void)windowClass;
    window_ = CreateWindowExW(0, L"QuorvelTestChannelClient", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

ChannelClient::~ChannelClient() { DestroyWindow(window_); }

LRESULT CALLBACK ChannelClient::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *self = reinterpret_cast<ChannelClient *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA && self) {
        const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lparam);
        if (data->dwData != quorvel::win32::testhost::kChannelReply)
            return 0;
        const auto *bytes = static_cast<const std::uint8_t *>(data->lpData);
        self->reply_ = quorvel::codec::Bytes(bytes, bytes + (bytes ? data->cbData : 0));
        return 1;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

std::optional<quorvel::codec::Envelope> ChannelClient::Call(HWND view, const std::string &method)
{
    reply_.reset();
    const quorvel::codec::Bytes call = quorvel::codec::encodeMethodCall({method, quorvel::codec::Value()});
    COPYDATASTRUCT data{};
    data.dwData = quorvel::win32::testhost::kChannelCall;
    data.cbData = static_cast<DWORD>(call.size());
    data.lpData = const_cast<std::uint8_t *>(call.data());
    // The reply arrives as a message sent to us while we wait here.
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(view, WM_COPYDATA, reinterpret_cast<WPARAM>(window_), reinterpret_cast<LPARAM>(&data),
                             SMTO_NORMAL, 10000, &answer)
        || answer == 0 || !reply_)
        return std::nullopt;
    return quorvel::codec::decodeEnvelope(*reply_);
}

LRESULT ChannelClient::NotificationCount(HWND view)
{
    COPYDATASTRUCT data{};
    data.dwData = quorvel::win32::testhost::kNotificationCount;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(view, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &answer))
        return -1;
    return static_cast<LRESULT>(answer);
}

} // namespace win32test
