/*
 * Hosts the engine's view inside a top-level window and links it to a share-target store.
 * HostWindow fills the store with the start-up paths, builds the view controller once the native
 * window exists, adopts its view as the client-area content, then installs a ShareChannel that
 * routes the library's share-channel calls to the store. Paths handed over by later processes
 * arrive as WM_COPYDATA, go into the same store and trigger an onNewShareData announcement. The
 * one ShareChannel lives in a file-scope pointer shared by every HostWindow, and it is reset
 * before the view controller in each shown teardown because it refers to that controller's
 * messenger.
 */
#include "host_window.h"

#include <objbase.h>

#include "handoff.h"
#include "host_log.h"
#include "initial_paths.h"
#include "share_channel.h"
#include "utf.h"
#include "wide.h"

using hostcore::WriteMainLog;
using hostcore::WriteWindowLog;

namespace quorvel::win32 {

// The share channel on the engine's messenger. It refers to the messenger
// and to the window's store, so it goes away with the view controller
// rather than at process exit: a call arriving after that would otherwise
// reach freed objects.
class ShareChannel {
public:
    // The handler lambda captures this, so the channel must stay at one address while the handler
    // is installed; it is only ever held through a unique_ptr.
    ShareChannel(Messenger &messenger, hostcore::ShareTargetHandler &store)
        : messenger_(messenger), dispatcher_(store)
    {
        messenger_.SetMessageHandler(hostcore::kShareChannelName,
                                     [this](const Bytes &message) { return dispatcher_.HandleMessage(message); });
    }
    // An empty handler removes the channel's entry, so calls arriving afterwards no longer reach
    // dispatcher_.
    ~ShareChannel() { messenger_.SetMessageHandler(hostcore::kShareChannelName, {}); }

    void AnnounceNewShareData()
    {
        messenger_.Send(hostcore::kShareChannelName, hostcore::ShareChannelDispatcher::OnNewShareDataCall());
    }

private:
    Messenger &messenger_;
    hostcore::ShareChannelDispatcher dispatcher_;
};

namespace {
// One per process, not per window: a second HostWindow's setup replaces the first one's channel.
std::unique_ptr<ShareChannel> shareChannel;
} // namespace

// The paths go into the store here, before OnCreated starts the library, so they are already there
// when the library first asks.
HostWindow::HostWindow(const EngineProject &project, const std::vector<std::string> &initialPaths, Engine engine)
    : project_(project), engine_(std::move(engine)), share_handler_(std::make_unique<hostcore::ShareTargetHandler>())
{
    hostcore::StoreInitialPaths(*share_handler_, initialPaths);
}

HostWindow::~HostWindow()
{
    // The store first: its destructor deletes the registry tree.
    share_handler_.reset();
    shareChannel.reset();
    view_controller_.reset();
}

bool HostWindow::OnCreated()
{
    if (!Win32Window::OnCreated())
        return false;
    // The client size at this point becomes the view's initial size; a client rectangle of
    // {0,0,1264,681} gives a view of 1264 by 681.
    const RECT frame = ClientArea();
    // On a repeated creation the old channel is dropped before the old controller whose messenger
    // it refers to.
    shareChannel.reset();
    view_controller_.reset();
    if (engine_.createViewController)
        view_controller_ = engine_.createViewController(project_, frame.right - frame.left, frame.bottom - frame.top);
    // Returning false makes CreateTopLevel fail, and RunHostWindow then answers exit code 1.
    if (!view_controller_ || !view_controller_->HasEngine() || !view_controller_->ViewWindow())
        return false;
    view_controller_->RegisterPlugins();
    AttachContentView(view_controller_->ViewWindow());
    SetupShareChannel();
    view_controller_->ForceRedraw();
    return true;
}

void HostWindow::OnDestroyed()
{
    // Channel before controller, as in OnCreated; both resets do nothing when already empty, which
    // matters because the base class can call this more than once per window.
    shareChannel.reset();
    view_controller_.reset();
    Win32Window::OnDestroyed();
}

void HostWindow::SetupShareChannel()
{
    if (!view_controller_ || !view_controller_->HasEngine() || !view_controller_->GetMessenger())
        return;
    // A released store is replaced by a new empty one, so the channel always has a store to point
    // at.
    if (!share_handler_)
        share_handler_ = std::make_unique<hostcore::ShareTargetHandler>();
    shareChannel.reset();
    shareChannel = std::make_unique<ShareChannel>(*view_controller_->GetMessenger(), *share_handler_);
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (view_controller_) {
        // The view controller sees every message first; any answer from it ends handling here.
        if (auto answer = view_controller_->HandleTopLevelWindowProc(window, message, wparam, lparam))
            return *answer;
    }
    switch (message) {
    case WM_FONTCHANGE:
        if (view_controller_)
            view_controller_->ReloadSystemFonts();
        break;
    case WM_COPYDATA: {
        const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lparam);
        // Only COPYDATA tagged with the hand-off id and carrying data is taken; anything else goes
        // on to the base class.
        if (data && data->dwData == hostcore::kHandoffSharedPath && data->lpData)
            return HandleCopyData(*data);
        break;
    }
    default:
        break;
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

LRESULT HostWindow::HandleCopyData(const COPYDATASTRUCT &data)
{
    // lpData comes from another process: never read past cbData, and refuse
    // a payload that does not hold its terminator.
    const auto path = hostcore::DecodeHandoffPath(static_cast<const std::uint8_t *>(data.lpData), data.cbData);
    if (!path) {
        WriteWindowLog("[VANTRELL_WINDOW] ❌ Refused malformed file path message (%lu bytes)",
                       static_cast<unsigned long>(data.cbData));
        return 0;
    }
    WriteWindowLog("[VANTRELL_WINDOW] 📥 Received file path from another instance");
    // A refused item (an empty path, a placeholder) is not reported as taken.
    if (!share_handler_ || !share_handler_->HandleShareRequest(*path))
        return 0;
    WriteWindowLog("[VANTRELL_WINDOW] ✅ Processed shared file, total files: %zu",
                   share_handler_->GetSharedFiles().size());
    if (shareChannel) {
        shareChannel->AnnounceNewShareData();
        WriteWindowLog("[VANTRELL_WINDOW] ✅ Notified Vantrell via onNewShareData");
    }
    // This 1 reaches the sender as the SendMessageTimeoutW answer, which
    // SendFilePathToRunningInstance counts as an accepted path.
    return 1;
}

int RunHostWindow(const EngineProject &project, const std::vector<std::string> &paths, const Engine &engine)
{
    HostWindow window(project, paths, engine);
    if (!window.CreateTopLevel(kHostWindowTitle, kHostWindowOrigin, kHostWindowSize))
        return 1;
    // Set only after creation succeeded, so WM_DESTROY posts WM_QUIT and ends the loop below.
    window.SetQuitOnDestroy(true);

    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 on error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    WriteMainLog("[MAIN] ✅ Application shutting down");
    // Balances the CoInitializeEx that HostMain made before choosing the first-instance branch.
    CoUninitialize();
    return 0;
}

} // namespace quorvel::win32
