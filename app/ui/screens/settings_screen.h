// The settings page (dashboard page 5): the profile fields with their load
// and save, the authenticator status, and the rules the page's sections lay
// themselves out by. The view (SettingsScreen.qml) binds its fields to the
// properties here and writes edits back; sections are QML files under
// ui/screens/settings/.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

class SettingsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString firstName READ firstName WRITE setFirstName NOTIFY fieldsChanged)
    Q_PROPERTY(QString lastName READ lastName WRITE setLastName NOTIFY fieldsChanged)
    Q_PROPERTY(QString email READ email NOTIFY fieldsChanged)
    Q_PROPERTY(QString hearAbout READ hearAbout NOTIFY fieldsChanged)
    Q_PROPERTY(QString selectedCountry READ selectedCountry NOTIFY fieldsChanged)
    Q_PROPERTY(bool totpEnabled READ totpEnabled NOTIFY totpEnabledChanged)
    Q_PROPERTY(bool isLoadingUserData READ isLoadingUserData NOTIFY loadingChanged)
    // The profile card's texts, taken from the name fields when the page
    // redraws (after a load, a save or a country pick), not per keystroke.
    // An empty initials text: the person pictogram.
    Q_PROPERTY(QString cardInitials READ cardInitials NOTIFY cardChanged)
    Q_PROPERTY(QString cardName READ cardName NOTIFY cardChanged)
    Q_PROPERTY(QStringList countries READ countries NOTIFY fieldsChanged)
    // The keys "how you heard about us" may hold, each shown by its label.
    Q_PROPERTY(QStringList referralOptions READ referralOptions CONSTANT)

public:
    static constexpr int kMaxPageWidth = 1000;
    static constexpr int kNameMaxLength = 50;
    static inline const QString kDefaultCountry = QStringLiteral("United States");

    explicit SettingsScreenState(QObject *parent = nullptr);

    // The countries of the profile dialog, in its order.
    static const QStringList &settingsCountries();
    static const QStringList &referralOptions();
    // A stored country as it is; only an absent one reads as the default.
    Q_INVOKABLE static QString normalizeCountry(const QString &country);
    // First character of each name upper-cased; empty when both are empty.
    Q_INVOKABLE static QString initialsFor(const QString &firstName, const QString &lastName);
    // "first last" as typed; empty when that is blank (the view shows
    // "settings.user_name" then).
    Q_INVOKABLE static QString fullNameFor(const QString &firstName, const QString &lastName);
    // The page's compact class (up to 768): one column, no desktop sections.
    Q_INVOKABLE static bool isCompactPage(qreal windowWidth);
    // The field builders' own compact style (up to 600).
    Q_INVOKABLE static bool isCompactField(qreal windowWidth);
    // Content width: at most 1000 on wide windows, the whole width when compact.
    Q_INVOKABLE static qreal contentWidth(qreal windowWidth);
    Q_INVOKABLE static int pageMargin(qreal windowWidth);

    QString firstName() const { return firstName_; }
    void setFirstName(const QString &v);
    QString lastName() const { return lastName_; }
    void setLastName(const QString &v);
    QString email() const { return email_; }
    QString hearAbout() const { return hearAbout_; }
    QString selectedCountry() const { return selectedCountry_; }
    bool totpEnabled() const { return totpEnabled_; }
    bool isLoadingUserData() const { return loading_; }
    QString cardInitials() const { return cardInitials_; }
    QString cardName() const { return cardName_; }
    // The list, led by the stored country when the list lacks it.
    QStringList countries() const;

    // The page's start: the profile load, not awaited.
    Q_INVOKABLE void start();
    // Dropped while a load runs.
    Q_INVOKABLE void loadUserData();
    Q_INVOKABLE void refreshMfaStatus();
    Q_INVOKABLE void saveProfile();
    // A pick of the country field; an empty pick is ignored.
    Q_INVOKABLE void chooseCountry(const QString &country);

    // The tasks behind the three actions, for callers that wait.
    QCoro::Task<> loadUserDataTask();
    QCoro::Task<> refreshMfaStatusTask();
    QCoro::Task<> saveProfileTask();

signals:
    void fieldsChanged();
    void totpEnabledChanged();
    void loadingChanged();
    void cardChanged();

private:
    void applySnapshot(const QJsonObject &snapshot);
    void applySaveAnswer(const QJsonObject &answer);
    void applyMetadataFallback();
    void setTotpEnabled(bool enabled);
    void redraw();

    QString firstName_;
    QString lastName_;
    QString email_;
    QString hearAbout_;
    QString selectedCountry_ = kDefaultCountry;
    bool totpEnabled_ = false;
    bool loading_ = false;
    QString cardInitials_;
    QString cardName_;
};

} // namespace quorvel
