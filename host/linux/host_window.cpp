/*
 * Owns the first instance's window, its controller, the messenger and the store of shared paths,
 * and starts the library from a shared object inside that window. Create builds the window objects
 * and resolves the library's entry point. It then fills a host context pointing at them and
 * installs the share channel handler, and only after that calls the entry point. Paths handed over
 * by other processes go into the same store; once the channel is set, the library is told by a
 * message on that channel.
 */
#include "host_window.h"

#include <QLibrary>

#include "host_log.h"
#include "initial_paths.h"

namespace quorvel::host {

HostWindow::HostWindow(EngineProject project, const std::vector<std::string> &initialPaths, QObject *parent)
    : QObject(parent), project_(std::move(project)), share_handler_(std::make_unique<hostcore::ShareTargetHandler>())
{
    // Paths from this process's own command line enter the store before any window or channel
    // exists.
    hostcore::StoreInitialPaths(*share_handler_, initialPaths);
}

HostWindow::~HostWindow()
{
    // The library's objects live in its own code; they go before the
    // window they draw in.
    if (stopLibrary_)
        stopLibrary_();
    // The controller is released before the window it filters events for.
    controller_.reset();
    window_.reset();
    share_handler_.reset();
}

bool HostWindow::Create()
{
    window_ = std::make_unique<QQuickWindow>();
    window_->setTitle(QStringLiteral("quorvel"));
    window_->setPosition(10, 10);
    window_->resize(1280, 720);
    controller_ = std::make_unique<WindowController>(window_.get());
    connect(controller_.get(), &WindowController::closeAccepted, this, &HostWindow::windowClosed);
    messenger_ = std::make_unique<HostMessenger>();

    // The QLibrary object ends at the end of this function, but QLibrary's destructor does not
    // unload the library, so the resolved function pointers stay usable.
    QLibrary library(project_.libraryPath);
    auto start = reinterpret_cast<hostapi::AppStartFunction>(library.resolve(hostapi::kAppEntryPoint));
    if (!start) {
        hostcore::WriteMainLog("[MAIN] ❌ Could not load the application library: %s",
                               library.errorString().toUtf8().constData());
        return false;
    }
    // Optional export: when it is missing the pointer stays null and the destructor skips the stop
    // call.
    stopLibrary_ = reinterpret_cast<StopFunction>(library.resolve("quorvel_app_stop"));

    context_ = std::make_unique<hostapi::HostContext>();
    context_->startArguments = project_.startArguments;
    context_->window = window_.get();
    context_->windowController = controller_.get();
    context_->messenger = messenger_.get();
    context_->productVersion = QStringLiteral(QUORVEL_PRODUCT_VERSION);

    // The channel answers from the first turn of the event loop on, which
    // is the earliest the library can ask.
    SetupShareChannel();
    if (start(context_.get()) != 0) {
        hostcore::WriteMainLog("[MAIN] ❌ The application library did not start");
        return false;
    }
    return true;
}

void HostWindow::SetupShareChannel()
{
    // The store is recreated only if it is gone, so the paths stored by the constructor are kept.
    if (!share_handler_)
        share_handler_ = std::make_unique<hostcore::ShareTargetHandler>();
    dispatcher_ = std::make_unique<hostcore::ShareChannelDispatcher>(*share_handler_);
    // Converts between Qt byte arrays and the codec's byte vectors around the dispatcher.
    messenger_->setHostHandler(QString::fromLatin1(hostapi::kShareChannel), [this](const QByteArray &message) {
        const quorvel::codec::Bytes in(message.begin(), message.end());
        const quorvel::codec::Bytes out = dispatcher_->HandleMessage(in);
        return QByteArray(reinterpret_cast<const char *>(out.data()), static_cast<qsizetype>(out.size()));
    });
    channelReady_ = true;
}

std::uint32_t HostWindow::HandleHandoffPath(const std::u16string &path)
{
    hostcore::WriteWindowLog("[VANTRELL_WINDOW] 📥 Received file path from another instance");
    // An answer of 0 tells the sending process the path was not taken.
    if (!share_handler_ || !share_handler_->HandleShareRequest(path))
        return 0;
    hostcore::WriteWindowLog("[VANTRELL_WINDOW] ✅ Processed shared file, total files: %zu",
                             share_handler_->GetSharedFiles().size());
    // Before the channel is installed, the path is only stored and no notification is sent.
    if (channelReady_) {
        const auto call = hostcore::ShareChannelDispatcher::OnNewShareDataCall();
        messenger_->sendToLibrary(QString::fromLatin1(hostapi::kShareChannel),
                                  QByteArray(reinterpret_cast<const char *>(call.data()),
                                             static_cast<qsizetype>(call.size())));
        hostcore::WriteWindowLog("[VANTRELL_WINDOW] ✅ Notified Vantrell via onNewShareData");
    }
    return 1;
}

void HostWindow::BringToFront()
{
    if (controller_)
        controller_->bringToFront();
}

} // namespace quorvel::host
