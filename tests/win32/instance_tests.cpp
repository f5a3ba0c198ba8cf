// The test host as real wine processes: first instance, hand-off from a
// second one, refused malformed messages, bring to front, recovery after a
// kill, shutdown.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "method_codec.h"
#include "startup.h"
#include "test_protocol.h"
#include "test_support.h"
#include "wide.h"
#include "win32_window.h"

using namespace quorvel::win32;
namespace codec = quorvel::codec;

namespace {

constexpr wchar_t kShareTargetKey[] = L"Software\\Classes\\Quorvel.ShareTarget";
constexpr DWORD kWaitMs = 20000;

std::size_t countOf(const std::string &text, const std::string &needle)
{
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

class Instances : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(FindWindowW(kWindowClassName, nullptr), nullptr) << "a host window is left from elsewhere";
        folder_ = win32test::FreshTempFolder(L"shared files");
        unicode_ = folder_ + L"\\Ünïcødé file.txt";
        win32test::WriteTextFile(unicode_, "one");
        CreateDirectoryW((folder_ + L"\\sub").c_str(), nullptr);
        plain_ = folder_ + L"\\sub\\plain.txt";
        win32test::WriteTextFile(plain_, "two");
        log_ = LocalDataFolder() + L"\\Explanation.txt";
        DeleteFileW(log_.c_str());
    }

    void TearDown() override
    {
        for (PROCESS_INFORMATION &process : started_) {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process.hProcess, 99);
                WaitForSingleObject(process.hProcess, kWaitMs);
            }
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
    }

    HANDLE start(const std::wstring &program, const std::vector<std::wstring> &arguments,
                 const std::wstring &directory = {})
    {
        const std::wstring exe = win32test::ExecutableFolder() + L"\\" + program;
        std::wstring commandLine = L"\"" + exe + L"\"";
        for (const auto &argument : arguments)
            commandLine += L" \"" + argument + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // Under wine on a busy machine CreateProcess now and then fails with
        // ERROR_INTERNAL_ERROR (1359) and succeeds when asked again.
        DWORD error = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
                error = 0;
                break;
            }
            error = GetLastError();
            if (error != ERROR_INTERNAL_ERROR)
                break;
            Sleep(200);
        }
        if (error != 0) {
            ADD_FAILURE() << "cannot start " << WideToUtf8(commandLine) << ": " << error;
            return nullptr;
        }
        started_.push_back(process);
        return process.hProcess;
    }

    // Exit code, or ~0 when the process did not end in time.
    DWORD waitForExit(HANDLE process)
    {
        if (!process || WaitForSingleObject(process, kWaitMs) != WAIT_OBJECT_0)
            return ~0u;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        return code;
    }

    DWORD run(const std::wstring &program, const std::vector<std::wstring> &arguments,
              const std::wstring &directory = {})
    {
        return waitForExit(start(program, arguments, directory));
    }

    HWND startFirst(const std::vector<std::wstring> &arguments)
    {
        HANDLE process = start(L"quorvel_testhost.exe", arguments);
        // The window is found while it is still being created; it is ready
        // once its content view answers on the share channel.
        for (DWORD waited = 0; process && waited < kWaitMs; waited += 50) {
            HWND window = FindWindowW(kWindowClassName, nullptr);
            if (HWND view = window ? contentView(window) : nullptr) {
                if (client_.Call(view, "getSourceApp"))
                    return window;
            }
            if (WaitForSingleObject(process, 50) == WAIT_OBJECT_0)
                break;
        }
        ADD_FAILURE() << "the first instance's window did not appear";
        return nullptr;
    }

    HWND contentView(HWND window) { return FindWindowExW(window, nullptr, testhost::kContentViewClass, nullptr); }

    codec::Value call(HWND window, const char *method)
    {
        auto envelope = client_.Call(contentView(window), method);
        EXPECT_TRUE(envelope && envelope->kind == codec::Envelope::Kind::Success) << method;
        return envelope ? envelope->result : codec::Value();
    }

    static codec::Value files(std::initializer_list<std::wstring> paths)
    {
        codec::List list;
        for (const auto &path : paths)
            list.emplace_back(WideToUtf8(path));
        return codec::Value(std::move(list));
    }

    std::string log() { return win32test::ReadWholeFile(log_); }

    void expectLogged(const std::vector<std::string> &lines)
    {
        const std::string text = log();
        for (const auto &line : lines)
            EXPECT_NE(text.find(line), std::string::npos) << "not logged: " << line;
    }

    // WM_CLOSE as the user closing it; the host then runs its shutdown.
    void closeAndExpectCleanExit(HWND window)
    {
        HANDLE process = nullptr;
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        for (auto &p : started_)
            if (p.dwProcessId == pid)
                process = p.hProcess;
        ASSERT_NE(process, nullptr);
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(waitForExit(process), 0u);
    }

    std::wstring folder_, unicode_, plain_, log_;
    std::vector<PROCESS_INFORMATION> started_;
    win32test::ChannelClient client_;
};

TEST_F(Instances, SecondInstanceHandsOverPathsAndFirstShutsDownCleanly)
{
    // Nothing of ours creates this key; an older build may have left it.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kShareTargetKey) + L"\\shell\\open").c_str(), 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);

    const HWND window = startFirst({});
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    expectLogged({"[MAIN] ========== APPLICATION START ==========",
                  "[MAIN] 📍 Log file: " + WideToUtf8(log_) + "\r\n",
                  "[MAIN] ✅ COM initialized",
                  "[MAIN] ✅ First instance - proceeding with initialization",
                  "[MAIN] 📊 Parsed command line arguments count: 0",
                  "[MAIN] ⚠️ No file path in command line arguments (count: 0)",
                  "[VANTRELL_WINDOW] 📥 Received 0 shared file path(s)"});
    EXPECT_TRUE(call(window, "hasShareData") == codec::Value(false));

    // Two paths, one with spaces and non-ASCII letters, one relative to the
    // folder the second process starts in.
    EXPECT_EQ(run(L"quorvel_testhost.exe", {unicode_, L"sub\\plain.txt"}, folder_), 0u);
    expectLogged({"[MAIN] ⚠️ Another instance is already running",
                  "[MAIN] 📁 Sending file to existing instance: " + WideToUtf8(unicode_),
                  "[MAIN] ✅ Exiting (handed off 2 file(s) to existing instance)"});
    EXPECT_TRUE(call(window, "hasShareData") == codec::Value(true));
    EXPECT_TRUE(call(window, "getSharedFiles") == files({unicode_, plain_}));
    EXPECT_EQ(client_.NotificationCount(contentView(window)), 2);

    // Malformed hand-offs from another process are refused and change
    // nothing; the same sender's well-formed message is taken.
    for (const wchar_t *shape : {L"wrong-id", L"odd-size", L"no-nul"})
        EXPECT_EQ(run(L"copydata_sender.exe", {shape, L"C:\\refused.txt"}), 0u) << WideToUtf8(shape);
    EXPECT_TRUE(call(window, "getSharedFiles") == files({unicode_, plain_}));
    EXPECT_EQ(client_.NotificationCount(contentView(window)), 2);
    EXPECT_EQ(run(L"copydata_sender.exe", {L"valid", L"C:\\taken.txt"}), 1u);
    EXPECT_TRUE(call(window, "getSharedFiles") == files({unicode_, plain_, L"C:\\taken.txt"}));

    // A later start with no path only brings the hidden window to the front.
    EXPECT_EQ(run(L"quorvel_testhost.exe", {L"--minimized"}), 0u);
    EXPECT_TRUE(IsWindowVisible(window));
    expectLogged({"[MAIN] ⚠️ No valid file path found in arguments, just bringing window to front"});

    EXPECT_TRUE(call(window, "clearShareData") == codec::Value());
    EXPECT_TRUE(call(window, "hasShareData") == codec::Value(false));

    closeAndExpectCleanExit(window);
    expectLogged({"[MAIN] ✅ Application shutting down"});
    EXPECT_FALSE(win32test::RegistryKeyExists(HKEY_CURRENT_USER, kShareTargetKey));
}

TEST_F(Instances, HungFirstInstanceDoesNotHangLaterStartsAndAKilledOneIsReplaced)
{
    const HWND hung = startFirst({});
    ASSERT_NE(hung, nullptr);
    const PROCESS_INFORMATION first = started_.back();

    // A first instance that stops answering costs a later start a bounded
    // wait, not its life.
    ASSERT_NE(SuspendThread(first.hThread), static_cast<DWORD>(-1));
    const DWORD before = GetTickCount();
    EXPECT_EQ(run(L"quorvel_testhost.exe", {unicode_}), 0u);
    EXPECT_LT(GetTickCount() - before, kHandoffTimeoutMs + 5000);
    expectLogged({"[MAIN] ❌ Failed to send file path to existing instance", "[MAIN] ✅ Exiting (existing instance)"});

    TerminateProcess(first.hProcess, 9);
    ASSERT_EQ(waitForExit(first.hProcess), 9u);
    DeleteFileW(log_.c_str());

    const HWND window = startFirst({unicode_});
    ASSERT_NE(window, nullptr);
    const std::string text = log();
    EXPECT_EQ(countOf(text, "[MAIN] ✅ First instance - proceeding with initialization"), 1u);
    EXPECT_EQ(countOf(text, "[MAIN] ⚠️ Another instance is already running"), 0u);
    // Its command-line path was stored before the content started.
    EXPECT_TRUE(call(window, "getSharedFiles") == files({unicode_}));
    closeAndExpectCleanExit(window);
}

TEST_F(Instances, SecondInstanceWithoutWindowLosesPathsButExitsZero)
{
    // Holding the mutex here makes the host a second instance with no
    // window to hand to.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kSingleInstanceMutexName);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(run(L"quorvel_testhost.exe", {unicode_, plain_}), 0u);
    CloseHandle(mutex);

    const std::string text = log();
    EXPECT_EQ(countOf(text, "[MAIN] ❌ Existing window not found"), 2u);
    EXPECT_EQ(countOf(text, "[MAIN] ✅ Exiting (existing instance)"), 1u);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
