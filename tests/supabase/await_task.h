#pragma once

// Runs a task to completion on the current event loop, for tests. Unlike
// QCoro::waitFor it hands a thrown exception back to the caller instead of
// hanging on it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace testsupport {

template<typename T>
struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

// Shared, so a task still running after a timed-out wait writes into live
// memory rather than a finished test's stack.
template<typename T>
QCoro::Task<> captureInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        outcome->value = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::shared_ptr<Outcome<bool>> outcome)
{
    try {
        co_await std::move(task);
        outcome->value = true;
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

template<typename T>
void spinUntilDone(const std::shared_ptr<Outcome<T>> &outcome, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!outcome->done) {
        if (deadline.hasExpired())
            throw std::runtime_error("task did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}

template<typename T>
T await(QCoro::Task<T> task, int timeoutMs = 60000)
{
    auto outcome = std::make_shared<Outcome<T>>();
    auto runner = captureInto(std::move(task), outcome);
    spinUntilDone(outcome, timeoutMs);
    return std::move(*outcome->value);
}

inline void await(QCoro::Task<> task, int timeoutMs = 60000)
{
    auto outcome = std::make_shared<Outcome<bool>>();
    auto runner = captureVoid(std::move(task), outcome);
    spinUntilDone(outcome, timeoutMs);
}

// The exception a task ends with, or nullopt when it succeeds.
template<typename E, typename T>
std::optional<E> failureOf(QCoro::Task<T> task, int timeoutMs = 60000)
{
    try {
        await(std::move(task), timeoutMs);
    } catch (const E &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace testsupport
