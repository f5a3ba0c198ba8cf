// What the recipients integration tests share: a stand-in for a dialog view
// that counts how often a page closes it, and running a task to its end.
#pragma once

#include "test_support.h"

#include <QObject>
#include <QTest>

namespace recipientstest {

class FakeDialog : public QObject {
    Q_OBJECT
public:
    int closed = 0;
    FakeDialog() { connect(this, &FakeDialog::closeRequested, this, [this] { ++closed; }); }
signals:
    void closeRequested();
};

template<typename T>
std::shared_ptr<coretest::Outcome<T>> finish(QCoro::Task<T> task)
{
    auto outcome = coretest::start(std::move(task));
    if (!QTest::qWaitFor([&] { return outcome->done; }, 10000))
        qWarning("task still running after 10 s");
    return outcome;
}

} // namespace recipientstest
