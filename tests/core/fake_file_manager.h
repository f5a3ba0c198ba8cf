// The desktop's file manager, an OS edge: a fake org.freedesktop.FileManager1
// on a private session bus of its own, and FileService pointed at that bus
// for the fixture's life. Records the items it was asked to show.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>

namespace coretest {

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public slots:
    void ShowItems(const QStringList &uris, const QString &) { shown.append(uris); }
};

class FakeFileManagerBus {
public:
    FakeFileManagerBus();
    ~FakeFileManagerBus();
    FakeFileManagerBus(const FakeFileManagerBus &) = delete;
    FakeFileManagerBus &operator=(const FakeFileManagerBus &) = delete;

    // False when no dbus-daemon could be started or the fake not registered.
    bool ready() const { return ready_; }
    // Takes the service name off the bus, as when no file manager runs.
    void stopService();

    FakeFileManager manager;

private:
    QProcess daemon_;
    bool ready_ = false;
};

} // namespace coretest
