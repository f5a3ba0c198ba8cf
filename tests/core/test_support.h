// Helpers shared by the core service tests: run a task to its end from a
// test body, and a gate a test opens to let a pending step finish.
#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace coretest {

template<typename T>
struct Outcome {
    std::optional<T> value;
    std::optional<QString> error;
    bool done = false;
};

template<>
struct Outcome<void> {
    std::optional<QString> error;
    bool done = false;
};

QString describe(std::exception_ptr error);

template<typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out->value = co_await std::move(task);
    } catch (...) {
        out->error = describe(std::current_exception());
    }
    out->done = true;
}

// Starts the task; the outcome fills in when it ends (use QTRY_VERIFY(o->done)).
template<typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    collect<T>(std::move(task), out);
    return out;
}

class Gate : public QObject {
    Q_OBJECT
public:
    QCoro::Task<> wait()
    {
        if (!opened_)
            co_await qCoro(this, &Gate::opened);
    }
    void open()
    {
        opened_ = true;
        emit opened();
    }
signals:
    void opened();

private:
    bool opened_ = false;
};

} // namespace coretest
