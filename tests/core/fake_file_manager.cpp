/*
 * Starts a private dbus-daemon and opens two named connections to it. On one it exports the
 * FakeFileManager object and service name; the other is handed to FileService, so reveals travel
 * over this bus only. The destructor works in reverse order: it clears FileService's bus first,
 * then drops both connections, then stops the daemon.
 */
#include "fake_file_manager.h"

#include "services/file_service.h"

namespace coretest {

namespace {
// The destructor and stopService find the connections again by these names.
const QString kServiceSide = QStringLiteral("fake-file-manager");
const QString kAppSide = QStringLiteral("fake-file-manager-app");
} // namespace

FakeFileManagerBus::FakeFileManagerBus()
{
    daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
    // The daemon prints its address as its first line. If that does not arrive within five
    // seconds, ready stays false.
    if (!daemon_.waitForReadyRead(5000))
        return;
    const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
    QDBusConnection serviceSide = QDBusConnection::connectToBus(address, kServiceSide);
    QDBusConnection appSide = QDBusConnection::connectToBus(address, kAppSide);
    ready_ = serviceSide.isConnected() && appSide.isConnected()
             && serviceSide.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                           QDBusConnection::ExportAllSlots)
             && serviceSide.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    if (ready_)
        quorvel::FileService::instance().setBusForTest(appSide);
}

FakeFileManagerBus::~FakeFileManagerBus()
{
    quorvel::FileService::instance().setBusForTest(std::nullopt);
    QDBusConnection::disconnectFromBus(kServiceSide);
    QDBusConnection::disconnectFromBus(kAppSide);
    daemon_.terminate();
    daemon_.waitForFinished();
}

void FakeFileManagerBus::stopService()
{
    QDBusConnection(kServiceSide).unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
}

} // namespace coretest
