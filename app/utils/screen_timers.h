// The delays and ticks of screens and of the jobs they start (a send's
// close-after-success, a countdown, a time limit) go through here, so a test
// can run a 60 s countdown or a 15 s limit without waiting for it.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

namespace quorvel {

class ScreenTimers {
public:
    // Runs `callback` once after `ms`, unless `context` is gone by then.
    static void singleShot(int ms, QObject *context, std::function<void()> callback);
};

// Installs itself while it lives: delays then fire only when advance() has
// moved the manual time past them.
class ManualScreenTimers {
public:
    ManualScreenTimers();
    ~ManualScreenTimers();
    ManualScreenTimers(const ManualScreenTimers &) = delete;
    ManualScreenTimers &operator=(const ManualScreenTimers &) = delete;

    // Fires, in time order, everything due up to now + ms (also what the
    // callbacks schedule meanwhile).
    void advance(int ms);
    qint64 now() const { return now_; }
    int pending() const { return int(queue_.size()); }

private:
    friend class ScreenTimers;
    void add(int ms, QObject *context, std::function<void()> callback);

    struct Entry {
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    qint64 now_ = 0;
    quint64 sequence_ = 0;
    std::multimap<std::pair<qint64, quint64>, Entry> queue_;
};

} // namespace quorvel
