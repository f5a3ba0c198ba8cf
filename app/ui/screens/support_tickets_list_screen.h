// The support page (dashboard page 4): the user's tickets under five status
// tabs with their unread marks, the new-ticket form as an overlay, and one
// ticket's conversation in place of the list. The page keeps nothing beyond
// its own lifetime.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

// The page's rules, free of any state, so tests reach them directly.
namespace SupportListRules {
// The tickets of a tab ("all" or an exact status word), newest first by
// "created_at" read with its offset; unreadable times sort last.
QVariantList visibleTickets(const QVariantList &tickets, const QString &filter);
// "support_tickets.just_now" / minutes_ago / hours_ago / days_ago, translated.
QString timeAgo(const QString &createdAt, const QDateTime &now);
// The scroll offset that centres a tab, clamped to the row's range.
qreal centredTabOffset(qreal currentOffset, qreal tabLeftInWindow, qreal tabWidth, qreal windowWidth,
                       qreal maxOffset);
// None when acceptable, else the key of the message; on the trimmed text.
QString subjectError(const QString &subject);
QString descriptionError(const QString &description);
} // namespace SupportListRules

class SupportTicketsListState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList tickets READ tickets NOTIFY ticketsChanged)
    Q_PROPERTY(QVariantList visibleTickets READ visibleTickets NOTIFY visibleTicketsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString selectedFilter READ selectedFilter WRITE selectFilter NOTIFY visibleTicketsChanged)
    Q_PROPERTY(bool showCreateForm READ showCreateForm WRITE setShowCreateForm NOTIFY showCreateFormChanged)
    Q_PROPERTY(QVariantMap selectedTicket READ selectedTicket NOTIFY selectedTicketChanged)
    Q_PROPERTY(bool hasSelectedTicket READ hasSelectedTicket NOTIFY selectedTicketChanged)
    // The new-ticket form.
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY formChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY formChanged)
    Q_PROPERTY(QString selectedCategory READ selectedCategory WRITE setSelectedCategory NOTIFY formChanged)
    Q_PROPERTY(QStringList attachedFileUrls READ attachedFileUrls NOTIFY formChanged)
    Q_PROPERTY(QString subjectError READ subjectError NOTIFY formErrorsChanged)
    Q_PROPERTY(QString descriptionError READ descriptionError NOTIFY formErrorsChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY isSubmittingChanged)
    Q_PROPERTY(QStringList categories READ categories CONSTANT)

public:
    explicit SupportTicketsListState(QObject *parent = nullptr);

    const QVariantList &tickets() const { return tickets_; }
    QVariantList visibleTickets() const;
    bool isLoading() const { return isLoading_; }
    QString selectedFilter() const { return selectedFilter_; }
    bool showCreateForm() const { return showCreateForm_; }
    QVariantMap selectedTicket() const { return selectedTicket_; }
    bool hasSelectedTicket() const { return !selectedTicket_.isEmpty(); }
    QString subject() const { return subject_; }
    QString description() const { return description_; }
    QString selectedCategory() const { return selectedCategory_; }
    QStringList attachedFileUrls() const { return attachedFileUrls_; }
    QString subjectError() const { return subjectError_; }
    QString descriptionError() const { return descriptionError_; }
    bool isSubmitting() const { return isSubmitting_; }
    QStringList categories() const;

    void selectFilter(const QString &filter);
    void setShowCreateForm(bool show);
    void setSubject(const QString &text);
    void setDescription(const QString &text);
    void setSelectedCategory(const QString &category);

    // Started by the view once it is shown (and by the reload button).
    Q_INVOKABLE void start();
    Q_INVOKABLE void reload();
    QCoro::Task<> loadTickets();
    Q_INVOKABLE void openTicket(const QVariantMap &ticket);
    Q_INVOKABLE void closeTicket();

    Q_INVOKABLE void submit();
    QCoro::Task<> submitTicket();
    Q_INVOKABLE void pickFiles();
    QCoro::Task<> pickAndUpload();
    Q_INVOKABLE void removeAttachment(int index);
    Q_INVOKABLE void downloadFile(const QString &address);

    // For the cards.
    Q_INVOKABLE QString timeAgo(const QString &createdAt) const;
    Q_INVOKABLE QString categoryName(const QString &category) const;
    Q_INVOKABLE QString categoryIcon(const QString &category) const;
    Q_INVOKABLE QColor categoryColor(const QString &category) const;
    Q_INVOKABLE QString statusName(const QString &status) const;
    Q_INVOKABLE QColor statusColor(const QString &status) const;
    Q_INVOKABLE QString categoryLabel(const QString &category) const;
    // The key behind categoryLabel(), for views: a qsTr binding over it is
    // evaluated again when the language changes, a call to C++ is not.
    Q_INVOKABLE QString categoryLabelKey(const QString &category) const;
    Q_INVOKABLE QString attachmentName(const QString &address) const;
    Q_INVOKABLE qreal centredTabOffset(qreal currentOffset, qreal tabLeftInWindow, qreal tabWidth, qreal windowWidth,
                                       qreal maxOffset) const;

signals:
    void ticketsChanged();
    void visibleTicketsChanged();
    void isLoadingChanged();
    void showCreateFormChanged();
    void selectedTicketChanged();
    void formChanged();
    void formErrorsChanged();
    void isSubmittingChanged();

private:
    void setLoading(bool loading);
    void setSubmitting(bool submitting);

    QVariantList tickets_;
    bool isLoading_ = true;
    bool started_ = false;
    QString selectedFilter_ = QStringLiteral("all");
    bool showCreateForm_ = false;
    QVariantMap selectedTicket_;
    QString subject_;
    QString description_;
    QString selectedCategory_ = QStringLiteral("support");
    QStringList attachedFileUrls_;
    QString subjectError_;
    QString descriptionError_;
    bool isSubmitting_ = false;
};

} // namespace quorvel
