// Shared backend data kept in memory with its fetch time. A reader gets the
// value while it is younger than its time to live; a second reader joins the
// request already in flight instead of starting another one.
//
// Per-user data must never leak from one account to the next: every entry
// remembers the user it was fetched for and the process-wide cache
// generation, which sign-out and every end of a session bump. An answer that
// comes back for an older generation, another user, or after the cache was
// emptied still goes to everyone waiting for it, but it is not kept.
#pragma once

#include "clock.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class CacheGeneration {
public:
    static quint64 current();
    // Called when a session ends: every per-user entry becomes stale at once.
    static void bump();
};

// Announces the end of one request in flight to the readers that joined it.
class FlightSignal : public QObject {
    Q_OBJECT
signals:
    void done();
};

// What a fetch hands back: the value and whether it may be kept.
template<typename T>
struct Fetched {
    T value;
    bool keep = true;
};

template<typename T>
class SharedCache {
public:
    using Fetch = std::function<QCoro::Task<Fetched<T>>()>;

    // Decides from the fetch time and now (milliseconds since the epoch)
    // whether a kept value may still be served.
    using Freshness = std::function<bool(qint64 fetchedAtMs, qint64 nowMs)>;

    explicit SharedCache(std::chrono::milliseconds ttl)
        : isFresh_([ttl](qint64 fetchedAtMs, qint64 nowMs) { return nowMs - fetchedAtMs < ttl.count(); })
    {
    }
    explicit SharedCache(Freshness isFresh) : isFresh_(std::move(isFresh)) {}

    // `owner` is the user the data belongs to. `fetch` runs only when no
    // fresh value is kept and no request for the same owner is in flight;
    // its failure reaches every reader that waited for it and is not kept.
    QCoro::Task<T> get(QString owner, Fetch fetch)
    {
        if (auto value = fresh(owner))
            co_return *value;

        if (flight_ && flight_->owner == owner && flight_->generation == CacheGeneration::current()
            && flight_->epoch == epoch_) {
            co_return co_await join(flight_);
        }

        auto flight = std::make_shared<Flight>();
        flight->owner = owner;
        flight->generation = CacheGeneration::current();
        flight->epoch = epoch_;
        flight_ = flight;

        std::optional<Fetched<T>> fetched;
        try {
            fetched = co_await fetch();
        } catch (...) {
            flight->error = std::current_exception();
        }
        if (flight_ == flight)
            flight_.reset();

        if (fetched && fetched->keep && flight->generation == CacheGeneration::current()
            && flight->epoch == epoch_) {
            entry_ = Entry{fetched->value, Clock::nowMs(), owner, flight->generation};
        }
        flight->finish(fetched ? std::optional<T>(fetched->value) : std::nullopt);
        if (flight->error)
            std::rethrow_exception(flight->error);
        co_return fetched->value;
    }

    // The kept value when it is fresh for this owner, without fetching.
    std::optional<T> fresh(const QString &owner) const
    {
        if (!entry_ || entry_->owner != owner || entry_->generation != CacheGeneration::current())
            return std::nullopt;
        if (!isFresh_(entry_->fetchedAtMs, Clock::nowMs()))
            return std::nullopt;
        return entry_->value;
    }

    // Keeps a value known without asking the backend.
    void put(const QString &owner, T value)
    {
        ++epoch_;
        flight_.reset();
        entry_ = Entry{std::move(value), Clock::nowMs(), owner, CacheGeneration::current()};
    }

    // Forgets value, fetch time and the request in flight. The request itself
    // still answers the readers that wait for it, but its answer is not kept.
    void clear()
    {
        ++epoch_;
        entry_.reset();
        flight_.reset();
    }

    bool hasValue() const { return entry_.has_value(); }
    bool isFetching() const { return flight_ != nullptr; }

private:
    struct Entry {
        T value;
        qint64 fetchedAtMs;
        QString owner;
        quint64 generation;
    };

    struct Flight {
        QString owner;
        quint64 generation = 0;
        quint64 epoch = 0;
        bool finished = false;
        std::optional<T> result;
        std::exception_ptr error;
        std::unique_ptr<FlightSignal> signal = std::make_unique<FlightSignal>();

        void finish(std::optional<T> value)
        {
            result = std::move(value);
            finished = true;
            emit signal->done();
        }
    };

    static QCoro::Task<T> join(std::shared_ptr<Flight> flight)
    {
        if (!flight->finished)
            co_await qCoro(flight->signal.get(), &FlightSignal::done);
        if (flight->error)
            std::rethrow_exception(flight->error);
        // A copy: QCoro moves from a returned lvalue, and every joiner reads it.
        co_return T(*flight->result);
    }

    Freshness isFresh_;
    std::optional<Entry> entry_;
    std::shared_ptr<Flight> flight_;
    quint64 epoch_ = 0;
};

} // namespace quorvel
