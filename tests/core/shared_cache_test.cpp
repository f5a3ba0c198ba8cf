/*
 * Checks SharedCache<T>: concurrent get calls for one key share a single in-flight fetch, a stored
 * value is served until its time to live ends, and a failure reaches every waiter without being
 * stored. ScriptedFetch counts its calls and holds each fetch behind a Gate until the test opens
 * it. Its keep flag goes back in Fetched to say whether the answer may be stored. Answers that
 * arrive after CacheGeneration::bump or clear are checked not to be served later, and so is a
 * value after a get for another user key.
 */
#include "test_support.h"

#include "utils/clock.h"
#include "utils/shared_cache.h"

#include <QTest>

#include <stdexcept>

using namespace quorvel;
using namespace coretest;
using namespace std::chrono_literals;

namespace {

// A fetch that counts its calls and ends when the test opens its gate.
struct ScriptedFetch {
    int calls = 0;
    // Starts closed, so every fetch waits until the test calls open; tests that need no overlap
    // open it first.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    int answer = 0;
    bool fail = false;
    // Returned as the second field of Fetched; false asks the cache not to store the answer.
    bool keep = true;

    SharedCache<int>::Fetch fn()
    {
        // Captures this, so the ScriptedFetch must outlive every fetch started from it.
        return [this]() -> QCoro::Task<Fetched<int>> { return run(this); };
    }
    static QCoro::Task<Fetched<int>> run(ScriptedFetch *self)
    {
        ++self->calls;
        // The local shared_ptr keeps the Gate alive across the suspension even if self->gate is
        // replaced meanwhile.
        auto gate = self->gate;
        co_await gate->wait();
        if (self->fail)
            throw std::runtime_error("backend refused");
        co_return Fetched<int>{self->answer, self->keep};
    }
};

} // namespace

class SharedCacheTest : public QObject {
    Q_OBJECT
private slots:
    void concurrentReadersShareOneRequest()
    {
        SharedCache<int> cache(300s);
        ScriptedFetch fetch;
        fetch.answer = 7;
        auto a = start(cache.get("u1", fetch.fn()));
        auto b = start(cache.get("u1", fetch.fn()));
        // The second get joined the first without calling the fetch, before any event loop ran.
        QCOMPARE(fetch.calls, 1);
        QVERIFY(cache.isFetching());
        fetch.gate->open();
        QTRY_VERIFY(a->done && b->done);
        QCOMPARE(*a->value, 7);
        QCOMPARE(*b->value, 7);
        QVERIFY(!cache.isFetching());
    }

    // The joined answer is handed out by copy: a value moved out to the
    // first joiner would leave the others with an empty one.
    void everyJoinerGetsTheWholeValue()
    {
        SharedCache<QString> cache(300s);
        auto gate = std::make_shared<Gate>();
        auto fetch = [gate]() -> QCoro::Task<Fetched<QString>> {
            // The gate is passed as a parameter, which is copied into the coroutine frame; a
            // captured gate would live in the temporary closure, which is destroyed once the outer
            // lambda returns while the coroutine still waits.
            return [](std::shared_ptr<Gate> g) -> QCoro::Task<Fetched<QString>> {
                co_await g->wait();
                co_return Fetched<QString>{QStringLiteral("rows"), true};
            }(gate);
        };
        auto a = start(cache.get("u1", fetch));
        auto b = start(cache.get("u1", fetch));
        auto c = start(cache.get("u1", fetch));
        gate->open();
        QTRY_VERIFY(a->done && b->done && c->done);
        QCOMPARE(*a->value, QStringLiteral("rows"));
        QCOMPARE(*b->value, QStringLiteral("rows"));
        QCOMPARE(*c->value, QStringLiteral("rows"));
        // The answer was stored too, since keep is true.
        QCOMPARE(*cache.fresh("u1"), QStringLiteral("rows"));
    }

    void valueLivesForItsTimeToLive()
    {
        ManualClock clock;
        SharedCache<int> cache(300s);
        ScriptedFetch fetch;
        // Opened first, so every fetch finishes at once.
        fetch.gate->open();
        fetch.answer = 1;
        QTRY_VERIFY(start(cache.get("u1", fetch.fn()))->done);
        clock.advanceSeconds(299);
        fetch.answer = 2;
        auto cached = start(cache.get("u1", fetch.fn()));
        QTRY_VERIFY(cached->done);
        // At 299 s the stored 1 is still served and the fetch is not called.
        QCOMPARE(*cached->value, 1);
        QCOMPARE(fetch.calls, 1);
        // At exactly 300 s the value counts as expired and is fetched again.
        clock.advanceSeconds(1);
        auto refetched = start(cache.get("u1", fetch.fn()));
        QTRY_VERIFY(refetched->done);
        QCOMPARE(*refetched->value, 2);
        QCOMPARE(fetch.calls, 2);
    }

    void failureReachesEveryWaiterAndIsNotKept()
    {
        SharedCache<int> cache(300s);
        ScriptedFetch fetch;
        fetch.fail = true;
        auto a = start(cache.get("u1", fetch.fn()));
        auto b = start(cache.get("u1", fetch.fn()));
        fetch.gate->open();
        QTRY_VERIFY(a->done && b->done);
        // The runtime_error text, as turned into a string by describe.
        QCOMPARE(*a->error, QStringLiteral("backend refused"));
        QCOMPARE(*b->error, QStringLiteral("backend refused"));
        QVERIFY(!cache.hasValue());
        QVERIFY(!cache.isFetching());
        fetch.fail = false;
        // Nothing was stored, so the next get starts a new fetch.
        QTRY_VERIFY(start(cache.get("u1", fetch.fn()))->done);
        QCOMPARE(fetch.calls, 2);
    }

    void fetchMaySayItsAnswerIsNotKept()
    {
        SharedCache<int> cache(300s);
        ScriptedFetch fetch;
        fetch.gate->open();
        fetch.keep = false;
        QTRY_VERIFY(start(cache.get("u1", fetch.fn()))->done);
        QVERIFY(!cache.hasValue());
    }

    // A late answer after sign-out, after the cache was emptied, or for
    // another user still reaches its waiters but is not served later.
    void lateAnswersAreNotKept_data()
    {
        QTest::addColumn<int>("interruption");
        QTest::newRow("session ended") << 0;
        QTest::newRow("cache emptied") << 1;
    }
    void lateAnswersAreNotKept()
    {
        QFETCH(int, interruption);
        SharedCache<int> cache(300s);
        ScriptedFetch fetch;
        fetch.answer = 5;
        auto first = start(cache.get("u1", fetch.fn()));
        // Both happen while the fetch still waits on its gate.
        if (interruption == 0)
            CacheGeneration::bump();
        else
            cache.clear();
        fetch.gate->open();
        QTRY_VERIFY(first->done);
        // The waiter still gets 5 though it is not stored.
        QCOMPARE(*first->value, 5);
        QVERIFY(!cache.hasValue());
    }

    void valueBelongsToItsUser()
    {
        SharedCache<int> cache(300s);
        ScriptedFetch fetch;
        fetch.gate->open();
        fetch.answer = 1;
        QTRY_VERIFY(start(cache.get("u1", fetch.fn()))->done);
        fetch.answer = 2;
        auto other = start(cache.get("u2", fetch.fn()));
        QTRY_VERIFY(other->done);
        QCOMPARE(*other->value, 2);
        QCOMPARE(fetch.calls, 2);
        // After the u2 fetch, u1 has no fresh value.
        QVERIFY(!cache.fresh("u1"));
    }
};

QTEST_GUILESS_MAIN(SharedCacheTest)
#include "shared_cache_test.moc"
