// Runs a task to its end from a test body (at most 15 s).
#pragma once

#include "test_support.h"

#include <QTest>

template<typename T>
std::shared_ptr<coretest::Outcome<T>> finish(QCoro::Task<T> task)
{
    auto outcome = coretest::start(std::move(task));
    if (!QTest::qWaitFor([&] { return outcome->done; }, 15000))
        qWarning("task still running after 15 s");
    return outcome;
}
