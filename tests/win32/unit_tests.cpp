// The Windows host's window class, host window and share channel, in one
// process under wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "handoff.h"
#include "host_log.h"
#include "host_window.h"
#include "method_codec.h"
#include "share_channel.h"
#include "test_engine.h"
#include "test_support.h"
#include "version_info.h"
#include "wide.h"
#include "win32_window.h"

using namespace quorvel::win32;
namespace codec = quorvel::codec;

namespace {

constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

struct DpiCase {
    unsigned dpi;
    WindowRect expected;
};

class DpiScaling : public ::testing::TestWithParam<DpiCase> {};

TEST_P(DpiScaling, HostWindowGeometryFollowsMonitorDpi)
{
    EXPECT_EQ(ScaleToDpi(kHostWindowOrigin, kHostWindowSize, GetParam().dpi), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DpiScaling,
                         ::testing::Values(DpiCase{96, {10, 10, 1280, 720}}, DpiCase{120, {12, 12, 1600, 900}},
                                           DpiCase{144, {15, 15, 1920, 1080}}));

// AppsUseLightTheme as the test leaves it; nullopt deletes the value.
struct ThemeCase {
    const char *name;
    DWORD type;
    std::wstring data; // REG_SZ text, or the DWORD as digits
    bool expectCall;
    BOOL expectDark;
};

class TitleBarTheme : public ::testing::TestWithParam<ThemeCase> {
protected:
    void SetUp() override
    {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme");
        previous_ = Win32Window::SetDarkModeSetter([this](HWND window, BOOL dark) {
            calls_.push_back({window, dark});
            return S_OK;
        });
    }
    void TearDown() override
    {
        Win32Window::SetDarkModeSetter(previous_);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme");
    }

    struct Call {
        HWND window;
        BOOL dark;
    };
    std::vector<Call> calls_;
    Win32Window::DarkModeSetter previous_;
};

TEST_P(TitleBarTheme, ReadsAppsUseLightTheme)
{
    const ThemeCase &c = GetParam();
    if (c.type == REG_DWORD) {
        const DWORD value = static_cast<DWORD>(std::stoul(c.data));
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", REG_DWORD, &value,
                                  sizeof value),
                  ERROR_SUCCESS);
    } else if (c.type == REG_SZ) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", REG_SZ, c.data.c_str(),
                                  static_cast<DWORD>((c.data.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    const HWND window = reinterpret_cast<HWND>(0x1234);
    Win32Window::ApplyTitleBarTheme(window);
    if (!c.expectCall) {
        EXPECT_TRUE(calls_.empty());
        return;
    }
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].window, window);
    EXPECT_EQ(calls_[0].dark, c.expectDark);
}

INSTANTIATE_TEST_SUITE_P(Table, TitleBarTheme,
                         ::testing::Values(ThemeCase{"dark", REG_DWORD, L"0", true, TRUE},
                                           ThemeCase{"light", REG_DWORD, L"1", true, FALSE},
                                           ThemeCase{"missing", REG_NONE, L"", false, FALSE},
                                           ThemeCase{"wrong_type", REG_SZ, L"0", false, FALSE}),
                         [](const auto &info) { return std::string(info.param.name); });

bool quitPosted()
{
    MSG message;
    return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

TEST(Win32WindowTest, CreatedHiddenAtScaledSizeAndClassLivesWithLastObject)
{
    ASSERT_FALSE(Win32Window::IsClassRegistered());
    {
        Win32Window window;
        ASSERT_TRUE(window.CreateTopLevel(L"quorvel", kHostWindowOrigin, kHostWindowSize));
        const HWND handle = window.GetHandle();
        ASSERT_NE(handle, nullptr);
        EXPECT_FALSE(IsWindowVisible(handle));

        RECT frame{};
        GetWindowRect(handle, &frame);
        const WindowRect expected = ScaleToDpi(kHostWindowOrigin, kHostWindowSize, 96);
        EXPECT_EQ((WindowRect{frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top}), expected);

        // Destroying the window without the quit flag leaves the loop alone,
        // and the class stays while the object lives.
        DestroyWindow(handle);
        EXPECT_EQ(window.GetHandle(), nullptr);
        EXPECT_FALSE(quitPosted());
        EXPECT_TRUE(Win32Window::IsClassRegistered());

        // A second creation works on the same object; with the flag set the
        // destruction ends the loop.
        ASSERT_TRUE(window.CreateTopLevel(L"quorvel", kHostWindowOrigin, kHostWindowSize));
        window.SetQuitOnDestroy(true);
        DestroyWindow(window.GetHandle());
        EXPECT_TRUE(quitPosted());
    }
    EXPECT_FALSE(Win32Window::IsClassRegistered());
}

std::u16string u16(const std::wstring &text) { return ToU16(text); }

LRESULT sendCopyData(HWND window, ULONG_PTR id, const std::vector<std::uint8_t> &bytes)
{
    COPYDATASTRUCT data{};
    data.dwData = id;
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = bytes.empty() ? nullptr : const_cast<std::uint8_t *>(bytes.data());
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = win32test::FreshTempFolder(L"host window");
        hostcore::SetLogFilePath(WideToUtf8(folder_ + L"\\Explanation.txt"));
        first_ = folder_ + L"\\first file.txt";
        second_ = folder_ + L"\\Ünïcødé";
        win32test::WriteTextFile(first_, "a");
        CreateDirectoryW(second_.c_str(), nullptr); // a folder is a valid path too
    }
    void TearDown() override { hostcore::SetLogFilePath({}); }

    codec::Envelope call(const std::string &method)
    {
        auto reply = controller_->Responder().Call(hostcore::kShareChannelName,
                                                   codec::encodeMethodCall({method, codec::Value()}));
        EXPECT_TRUE(reply.has_value()) << method;
        auto envelope = codec::decodeEnvelope(reply.value_or(codec::Bytes{0xFF}));
        EXPECT_TRUE(envelope.has_value()) << method;
        return envelope.value_or(codec::Envelope{});
    }

    codec::Value files(std::initializer_list<std::wstring> paths)
    {
        codec::List list;
        for (const auto &path : paths)
            list.emplace_back(WideToUtf8(path));
        return codec::Value(std::move(list));
    }

    std::wstring folder_, first_, second_;
    testhost::TestViewController *controller_ = nullptr;
};

TEST_F(HostWindowTest, ChannelAnswersFromStoreFilledBeforeAndDuringRun)
{
    EngineProject project;
    project.startArguments = {"--minimized", WideToUtf8(first_)};
    HostWindow window(project, {WideToUtf8(first_), WideToUtf8(second_)},
                      testhost::MakeTestEngine({}, &controller_));
    ASSERT_TRUE(window.CreateTopLevel(kHostWindowTitle, kHostWindowOrigin, kHostWindowSize));
    ASSERT_NE(controller_, nullptr);
    EXPECT_TRUE(controller_->PluginsRegistered());
    EXPECT_EQ(controller_->Project().startArguments, project.startArguments);
    EXPECT_EQ(GetParent(controller_->ViewWindow()), window.GetHandle());

    struct Expect {
        const char *method;
        codec::Envelope::Kind kind;
        codec::Value result;
    };
    using Kind = codec::Envelope::Kind;
    auto check = [&](const std::vector<Expect> &table) {
        for (const Expect &e : table) {
            const codec::Envelope envelope = call(e.method);
            EXPECT_EQ(envelope.kind, e.kind) << e.method;
            if (e.kind == Kind::Success) {
                EXPECT_TRUE(envelope.result == e.result) << e.method;
            }
        }
    };

    // The command-line paths are there before any hand-off.
    check({{"hasShareData", Kind::Success, codec::Value(true)},
           {"getSharedFiles", Kind::Success, files({first_, second_})},
           {"getSharedText", Kind::Success, codec::Value()},
           {"getSourceApp", Kind::Success, codec::Value("Windows App")},
           {"minimizeApp", Kind::NotImplemented, {}}});

    // Malformed or foreign messages are refused and change nothing.
    const HWND handle = window.GetHandle();
    const auto third = folder_ + L"\\third.txt";
    std::vector<std::uint8_t> noNul = hostcore::EncodeHandoffPath(u16(third));
    noNul.resize(noNul.size() - 4);
    std::vector<std::uint8_t> odd = hostcore::EncodeHandoffPath(u16(third));
    odd.pop_back();
    EXPECT_EQ(sendCopyData(handle, 1024, hostcore::EncodeHandoffPath(u16(third))), 0);
    EXPECT_EQ(sendCopyData(handle, hostcore::kHandoffSharedPath, noNul), 0);
    EXPECT_EQ(sendCopyData(handle, hostcore::kHandoffSharedPath, odd), 0);
    EXPECT_EQ(sendCopyData(handle, hostcore::kHandoffSharedPath, {}), 0);
    EXPECT_EQ(sendCopyData(handle, hostcore::kHandoffSharedPath, hostcore::EncodeHandoffPath(u"")), 0);
    EXPECT_EQ(controller_->Responder().NotificationCount(), 0);
    check({{"getSharedFiles", Kind::Success, files({first_, second_})}});

    // Each hand-off is stored and announced, a missing file included.
    EXPECT_EQ(sendCopyData(handle, hostcore::kHandoffSharedPath, hostcore::EncodeHandoffPath(u16(third))), 1);
    EXPECT_EQ(sendCopyData(handle, hostcore::kHandoffSharedPath, hostcore::EncodeHandoffPath(u16(first_))), 1);
    EXPECT_EQ(controller_->Responder().NotificationCount(), 2);
    check({{"getSharedFiles", Kind::Success, files({first_, second_, third, first_})},
           {"clearShareData", Kind::Success, codec::Value()},
           {"hasShareData", Kind::Success, codec::Value(false)},
           {"getSharedFiles", Kind::Success, codec::List{}}});

    // Once the window is gone the library can no longer reach the store.
    DestroyWindow(handle);
}

TEST_F(HostWindowTest, RunAnswersOneWhenTheEngineHasNoViewOrNoEngine)
{
    for (const testhost::TestEngineOptions options : {testhost::TestEngineOptions{true, false},
                                                      testhost::TestEngineOptions{false, true}}) {
        EXPECT_EQ(RunHostWindow({}, {}, testhost::MakeTestEngine(options)), 1);
        EXPECT_FALSE(Win32Window::IsClassRegistered());
    }
}

TEST(VersionBlock, TestHostCarriesTheProductIdentity)
{
    const std::wstring exe = win32test::ExecutableFolder() + L"\\quorvel_testhost.exe";
    EXPECT_EQ(ReadVersionString(exe, L"CompanyName"), L"com.quorvel");
    EXPECT_EQ(ReadVersionString(exe, L"ProductName"), L"quorvel");
    EXPECT_EQ(ReadVersionString(exe, L"ProductVersion"), L"1.0.1");

    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(LoadImageW(module, MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE), nullptr);
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr); // the manifest
    FreeLibrary(module);
}

// The log is written by the mingw C runtime here: the formats the host uses
// (%zu among them), CRLF line ends and the fallback file.
TEST(HostLogWindows, FormatsCutsAndFallsBack)
{
    const std::wstring folder = win32test::FreshTempFolder(L"log");
    const std::wstring main = folder + L"\\Explanation.txt";
    hostcore::SetLogFilePath(WideToUtf8(main));
    hostcore::WriteMainLog("[MAIN] count: %zu, %lu, 0x%08X, %d, %s, %%1", static_cast<std::size_t>(3), 4ul, 0xABu,
                           -5, "Ünï");
    hostcore::WriteWindowLog("%s", std::string(3000, 'x').c_str());
    const std::string written = win32test::ReadWholeFile(main);
    EXPECT_NE(written.find("] [MAIN] count: 3, 4, 0x000000AB, -5, Ünï, %1\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("] " + std::string(2047, 'x') + "\r\n"), std::string::npos);
    EXPECT_EQ(written.find(std::string(2048, 'x')), std::string::npos);

    // The main file's folder is missing: one fallback line per main-log
    // call, nothing for the window log.
    const std::string missing = WideToUtf8(folder + L"\\missing\\Explanation.txt");
    const std::wstring fallback = folder + L"\\quorvel_log.txt";
    hostcore::SetLogFilePath(missing);
    hostcore::SetLogFallbackPath(WideToUtf8(fallback));
    hostcore::WriteMainLog("[MAIN] one");
    hostcore::WriteWindowLog("[VANTRELL_WINDOW] dropped");
    hostcore::WriteMainLog("[MAIN] two");
    const std::string line = "[ERROR] Failed to write to main log: " + missing + "\r\n";
    EXPECT_EQ(win32test::ReadWholeFile(fallback), line + line);
    hostcore::SetLogFilePath({});
    hostcore::SetLogFallbackPath({});
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
