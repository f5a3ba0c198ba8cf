// The bug-report dialog in its least form: a summary and a description,
// filed as a row of `bug_reports` for the signed-in user. Screenshots and
// the full form come with the settings work.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

class BugReportState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY submittingChanged)

public:
    explicit BugReportState(QObject *parent = nullptr);

    bool isSubmitting() const { return isSubmitting_; }

    // Files the report; the dialog closes itself after a successful one
    // and stays open after a failure.
    Q_INVOKABLE void submit(const QString &title, const QString &description);
    QCoro::Task<> file(QString title, QString description);

signals:
    void submittingChanged();
    void closeRequested();

private:
    void setSubmitting(bool busy);
    bool isSubmitting_ = false;
};

} // namespace quorvel
