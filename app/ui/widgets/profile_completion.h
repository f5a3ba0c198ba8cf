// The profile completion dialog: first and last name, country and how the
// user heard of the product. Saves the five metadata texts of the
// authentication user and mirrors them into the user's `users` row; it
// cannot be dismissed and closes itself after a successful save.
//
// The dashboard opens it with ProfileCompletionController::openDialog()
// (or, from QML, DialogHost.openDialog(ProfileCompletionController.dialogUrl,
// {}, false)) when needsProfileCompletion() holds for the signed-in user.
#pragma once

#include <supabase/session.h>

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace quorvel {

struct Country {
    QString name;
    QString code;
};

class ProfileCompletionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString firstName READ firstName WRITE setFirstName NOTIFY formChanged)
    Q_PROPERTY(QString lastName READ lastName WRITE setLastName NOTIFY formChanged)
    Q_PROPERTY(QString details READ details WRITE setDetails NOTIFY formChanged)
    Q_PROPERTY(QString countryName READ countryName NOTIFY formChanged)
    Q_PROPERTY(QString countryFlag READ countryFlag NOTIFY formChanged)
    Q_PROPERTY(QString hearAbout READ hearAbout WRITE setHearAbout NOTIFY formChanged)
    Q_PROPERTY(bool requiresDetails READ requiresDetails NOTIFY formChanged)
    Q_PROPERTY(QString detailsLabelKey READ detailsLabelKey NOTIFY formChanged)
    Q_PROPERTY(QString detailsHintKey READ detailsHintKey NOTIFY formChanged)
    Q_PROPERTY(bool panelOpen READ panelOpen NOTIFY panelChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY panelChanged)
    Q_PROPERTY(QVariantList filteredCountries READ filteredCountriesModel NOTIFY panelChanged)
    Q_PROPERTY(QStringList options READ options CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Messages under the fields: translation keys or fixed texts.
    Q_PROPERTY(QString firstNameError READ firstNameError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString lastNameError READ lastNameError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString countryError READ countryError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString hearAboutError READ hearAboutError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString detailsError READ detailsError NOTIFY fieldErrorsChanged)

public:
    explicit ProfileCompletionController(QObject *parent = nullptr);

    static const std::vector<Country> &countries();
    static const QStringList &referralOptions();
    static bool requiresAdditionalInput(const QString &key);
    static QString additionalInputLabel(const QString &key);
    static QString additionalInputPlaceholder(const QString &key);
    // A flag as the two regional-indicator letters of the code.
    static QString flagFor(const QString &code);
    // Countries whose lower-cased name holds the lower-cased text; all of
    // them for an empty text. The text is not trimmed; codes are not searched.
    static std::vector<Country> filterCountries(const QString &search);

    // The metadata has no first name, or a blank one.
    static bool needsProfileCompletion(const supabase::User &user);
    static QUrl dialogUrl();
    Q_INVOKABLE static void openDialog();

    QString firstName() const { return firstName_; }
    void setFirstName(const QString &v);
    QString lastName() const { return lastName_; }
    void setLastName(const QString &v);
    QString details() const { return details_; }
    void setDetails(const QString &v);
    QString countryName() const { return countryName_; }
    QString countryFlag() const { return countryCode_.isEmpty() ? QString() : flagFor(countryCode_); }
    QString hearAbout() const { return hearAbout_; }
    void setHearAbout(const QString &key);
    bool requiresDetails() const { return requiresAdditionalInput(hearAbout_); }
    QString detailsLabelKey() const { return additionalInputLabel(hearAbout_); }
    QString detailsHintKey() const { return additionalInputPlaceholder(hearAbout_); }
    bool panelOpen() const { return panelOpen_; }
    QString search() const { return search_; }
    void setSearch(const QString &search);
    QVariantList filteredCountriesModel() const;
    QStringList options() const { return referralOptions(); }
    bool busy() const { return busy_; }
    QString firstNameError() const { return firstNameError_; }
    QString lastNameError() const { return lastNameError_; }
    QString countryError() const { return countryError_; }
    QString hearAboutError() const { return hearAboutError_; }
    QString detailsError() const { return detailsError_; }

    Q_INVOKABLE void togglePanel();
    Q_INVOKABLE void chooseCountry(const QString &name, const QString &code);
    Q_INVOKABLE void submit();

signals:
    void formChanged();
    void panelChanged();
    void busyChanged();
    void fieldErrorsChanged();
    // After a successful save: the dialog closes.
    void closeRequested();

private:
    bool validate();
    void setBusy(bool busy);
    QCoro::Task<> save();

    QString firstName_;
    QString lastName_;
    QString details_;
    QString countryName_;
    QString countryCode_;
    QString hearAbout_;
    QString search_;
    bool panelOpen_ = false;
    bool busy_ = false;
    QString firstNameError_;
    QString lastNameError_;
    QString countryError_;
    QString hearAboutError_;
    QString detailsError_;
};

} // namespace quorvel
