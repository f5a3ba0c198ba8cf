// A signed-in sender on a fresh in-process stand-in: first name "Ann", this
// computer registered with a known identifier, and two more devices of the
// account to send to.
#pragma once

#include "backend_fixture.h"
#include "test_support.h"

#include <QJsonArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace sendingtest {

template<typename T>
std::shared_ptr<coretest::Outcome<T>> finish(QCoro::Task<T> task, int timeoutMs = 15000)
{
    auto outcome = coretest::start(std::move(task));
    if (!QTest::qWaitFor([&] { return outcome->done; }, timeoutMs))
        qWarning("task still running after %d ms", timeoutMs);
    return outcome;
}

struct SendingFixture {
    coretest::BackendFixture backend;
    QString userId;
    QTemporaryDir dir;
    QString thisComputer; // this computer's device identifier
    QString thisRow;      // its `devices` row id
    QString desk;         // row ids of two other devices
    QString phone;

    SendingFixture();
    ~SendingFixture();

    // Function names called since the journal was last emptied, in order
    // ("create-transfer", ...), and the object-store requests as "PUT".
    QStringList functionCalls();
    QJsonArray journalSince(const QString &pathPrefix);
    void clearJournal();
    QJsonArray table(const QString &nameAndQuery);
};

} // namespace sendingtest
