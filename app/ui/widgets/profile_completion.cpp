/*
 * Backs the profile completion dialog. Static helpers hold the fixed country list and the referral
 * keys, map the four keys that need extra text to their translation keys, build flag emoji and
 * filter countries for the search panel. Setters store form fields and emit formChanged or
 * panelChanged. submit() runs validate(), which fills all five error texts, and starts save()
 * detached only when every one is empty. save() writes the metadata to the authentication user,
 * then upserts a mirror row whose failure is swallowed; a failure before the upsert, or no
 * signed-in user, shows an error dialog instead.
 */
#include "profile_completion.h"

#include "services/service_error.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "utils/detach.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>

namespace quorvel {

namespace {
// Prefix shared by every translation key built here, e.g. "select_country" becomes kPrefix +
// "select_country".
const QString kPrefix = QStringLiteral("client_custom.profile_completion.");
// Both limits are checked against trimmed text, so spaces around a name do not count toward them.
constexpr qsizetype kMaxName = 50;
constexpr qsizetype kMaxDetails = 200;

// Local time without a zone: milliseconds always, microseconds never known here.
QString localTimestamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }
} // namespace

const std::vector<Country> &ProfileCompletionController::countries()
{
    // Built once, on the first call, as a function-local static; every later call returns the same
    // vector, in the table's order.
    static const std::vector<Country> list = [] {
        struct Row {
            const char *name;
            const char *code;
        };
        static constexpr Row rows[] = {
            {"Afghanistan", "af"},
            {"Albania", "al"},
            {"Algeria", "dz"},
            {"Andorra", "ad"},
            {"Angola", "ao"},
            {"Antigua and Barbuda", "ag"},
            {"Argentina", "ar"},
            {"Armenia", "am"},
            {"Australia", "au"},
            {"Austria", "at"},
            {"Azerbaijan", "az"},
            {"Bahamas", "bs"},
            {"Bahrain", "bh"},
            {"Bangladesh", "bd"},
            {"Barbados", "bb"},
            {"Belarus", "by"},
            {"Belgium", "be"},
            {"Belize", "bz"},
            {"Benin", "bj"},
            {"Bhutan", "bt"},
            {"Bolivia", "bo"},
            {"Bosnia and Herzegovina", "ba"},
            {"Botswana", "bw"},
            {"Brazil", "br"},
            {"Brunei", "bn"},
            {"Bulgaria", "bg"},
            {"Burkina Faso", "bf"},
            {"Burundi", "bi"},
            {"Cabo Verde", "cv"},
            {"Cambodia", "kh"},
            {"Cameroon", "cm"},
            {"Canada", "ca"},
            {"Central African Republic", "cf"},
            {"Chad", "td"},
            {"Chile", "cl"},
            {"China", "cn"},
            {"Colombia", "co"},
            {"Comoros", "km"},
            {"Congo (Congo-Brazzaville)", "cg"},
            {"Costa Rica", "cr"},
            {"Croatia", "hr"},
            {"Cuba", "cu"},
            {"Cyprus", "cy"},
            {"Czechia (Czech Republic)", "cz"},
            {"Democratic Republic of the Congo", "cd"},
            {"Denmark", "dk"},
            {"Djibouti", "dj"},
            {"Dominica", "dm"},
            {"Dominican Republic", "do"},
            {"Ecuador", "ec"},
            {"Egypt", "eg"},
            {"El Salvador", "sv"},
            {"Equatorial Guinea", "gq"},
            {"Eritrea", "er"},
            {"Estonia", "ee"},
            {"Eswatini (fmr. Swaziland)", "sz"},
            {"Ethiopia", "et"},
            {"Fiji", "fj"},
            {"Finland", "fi"},
            {"France", "fr"},
            {"Gabon", "ga"},
            {"Gambia", "gm"},
            {"Georgia", "ge"},
            {"Germany", "de"},
            {"Ghana", "gh"},
            {"Greece", "gr"},
            {"Grenada", "gd"},
            {"Guatemala", "gt"},
            {"Guinea", "gn"},
            {"Guinea-Bissau", "gw"},
            {"Guyana", "gy"},
            {"Haiti", "ht"},
            {"Honduras", "hn"},
            {"Hungary", "hu"},
            {"Iceland", "is"},
            {"India", "in"},
            {"Indonesia", "id"},
            {"Iran", "ir"},
            {"Iraq", "iq"},
            {"Ireland", "ie"},
            {"Israel", "il"},
            {"Italy", "it"},
            {"Jamaica", "jm"},
            {"Japan", "jp"},
            {"Jordan", "jo"},
            {"Kazakhstan", "kz"},
            {"Kenya", "ke"},
            {"Kiribati", "ki"},
            {"Kuwait", "kw"},
            {"Kyrgyzstan", "kg"},
            {"Laos", "la"},
            {"Latvia", "lv"},
            {"Lebanon", "lb"},
            {"Lesotho", "ls"},
            {"Liberia", "lr"},
            {"Libya", "ly"},
            {"Liechtenstein", "li"},
            {"Lithuania", "lt"},
            {"Luxembourg", "lu"},
            {"Madagascar", "mg"},
            {"Malawi", "mw"},
            {"Malaysia", "my"},
            {"Maldives", "mv"},
            {"Mali", "ml"},
            {"Malta", "mt"},
            {"Marshall Islands", "mh"},
            {"Mauritania", "mr"},
            {"Mauritius", "mu"},
            {"Mexico", "mx"},
            {"Micronesia", "fm"},
            {"Moldova", "md"},
            {"Monaco", "mc"},
            {"Mongolia", "mn"},
            {"Montenegro", "me"},
            {"Morocco", "ma"},
            {"Mozambique", "mz"},
            {"Myanmar (Burma)", "mm"},
            {"Namibia", "na"},
            {"Nauru", "nr"},
            {"Nepal", "np"},
            {"Netherlands", "nl"},
            {"New Zealand", "nz"},
            {"Nicaragua", "ni"},
            {"Niger", "ne"},
            {"Nigeria", "ng"},
            {"North Korea", "kp"},
            {"North Macedonia", "mk"},
            {"Norway", "no"},
            {"Oman", "om"},
            {"Pakistan", "pk"},
            {"Palau", "pw"},
            {"Palestine State", "ps"},
            {"Panama", "pa"},
            {"Papua New Guinea", "pg"},
            {"Paraguay", "py"},
            {"Peru", "pe"},
            {"Philippines", "ph"},
            {"Poland", "pl"},
            {"Portugal", "pt"},
            {"Qatar", "qa"},
            {"Romania", "ro"},
            {"Russia", "ru"},
            {"Rwanda", "rw"},
            {"Saint Kitts and Nevis", "kn"},
            {"Saint Lucia", "lc"},
            {"Saint Vincent and the Grenadines", "vc"},
            {"Samoa", "ws"},
            {"San Marino", "sm"},
            {"Sao Tome and Principe", "st"},
            {"Saudi Arabia", "sa"},
            {"Senegal", "sn"},
            {"Serbia", "rs"},
            {"Seychelles", "sc"},
            {"Sierra Leone", "sl"},
            {"Singapore", "sg"},
            {"Slovakia", "sk"},
            {"Slovenia", "si"},
            {"Solomon Islands", "sb"},
            {"Somalia", "so"},
            {"South Africa", "za"},
            {"South Korea", "kr"},
            {"South Sudan", "ss"},
            {"Spain", "es"},
            {"Sri Lanka", "lk"},
            {"Sudan", "sd"},
            {"Suriname", "sr"},
            {"Sweden", "se"},
            {"Switzerland", "ch"},
            {"Syria", "sy"},
            {"Tajikistan", "tj"},
            {"Tanzania", "tz"},
            {"Thailand", "th"},
            {"Timor-Leste", "tl"},
            {"Togo", "tg"},
            {"Tonga", "to"},
            {"Trinidad and Tobago", "tt"},
            {"Tunisia", "tn"},
            {"Turkey", "tr"},
            {"Turkmenistan", "tm"},
            {"Tuvalu", "tv"},
            {"Uganda", "ug"},
            {"Ukraine", "ua"},
            {"United Arab Emirates", "ae"},
            {"United Kingdom", "gb"},
            {"United States", "us"},
            {"Uruguay", "uy"},
            {"Uzbekistan", "uz"},
            {"Vanuatu", "vu"},
            {"Vatican City", "va"},
            {"Venezuela", "ve"},
            {"Vietnam", "vn"},
            {"Yemen", "ye"},
            {"Zambia", "zm"},
            {"Zimbabwe", "zw"},
        };
        std::vector<Country> built;
        // Names are read as UTF-8 and codes as Latin-1; the lower-case codes are upper-cased later
        // by flagFor().
        for (const Row &row : rows)
            built.push_back({QString::fromUtf8(row.name), QString::fromLatin1(row.code)});
        return built;
    }();
    return list;
}

const QStringList &ProfileCompletionController::referralOptions()
{
    // These are keys rather than texts: setHearAbout() stores the chosen key unchanged, and save()
    // writes it as hear_about.
    static const QStringList keys = {
        QStringLiteral("google"),         QStringLiteral("instagram"),           QStringLiteral("tiktok"),
        QStringLiteral("facebook"),       QStringLiteral("twitter"),             QStringLiteral("reddit"),
        QStringLiteral("quora"),          QStringLiteral("youtube"),             QStringLiteral("onlineAdvertisement"),
        QStringLiteral("friendFamily"),   QStringLiteral("influencerCreator"),   QStringLiteral("communityForum"),
        QStringLiteral("appStore"),       QStringLiteral("blogArticle"),         QStringLiteral("other"),
    };
    return keys;
}

namespace {
// Only four keys ask for extra text; the suffix names their label and placeholder keys, and an
// empty result means no details field.
QString detailsSuffix(const QString &key)
{
    if (key == QLatin1String("influencerCreator"))
        return QStringLiteral("influencer");
    if (key == QLatin1String("communityForum"))
        return QStringLiteral("forum");
    if (key == QLatin1String("blogArticle"))
        return QStringLiteral("blog");
    if (key == QLatin1String("other"))
        return QStringLiteral("other");
    return {};
}
} // namespace

bool ProfileCompletionController::requiresAdditionalInput(const QString &key) { return !detailsSuffix(key).isEmpty(); }

QString ProfileCompletionController::additionalInputLabel(const QString &key)
{
    const QString suffix = detailsSuffix(key);
    // E.g. "communityForum" gives kPrefix + "label_forum"; a key without details gives an empty
    // string.
    return suffix.isEmpty() ? QString() : kPrefix + QStringLiteral("label_") + suffix;
}

QString ProfileCompletionController::additionalInputPlaceholder(const QString &key)
{
    const QString suffix = detailsSuffix(key);
    return suffix.isEmpty() ? QString() : kPrefix + QStringLiteral("placeholder_") + suffix;
}

QString ProfileCompletionController::flagFor(const QString &code)
{
    QString flag;
    // Each letter maps to its regional indicator, 0x1F1E6 being the one for A: "us" becomes
    // U+1F1FA U+1F1F8. Any character outside A to Z makes the whole result empty, and an empty
    // code also gives an empty flag.
    for (QChar c : code.toUpper()) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            return {};
        const char32_t indicator = 0x1F1E6 + (c.unicode() - 'A');
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

std::vector<Country> ProfileCompletionController::filterCountries(const QString &search)
{
    // An empty search returns a copy of the full list.
    if (search.isEmpty())
        return countries();
    // Case-insensitive substring match: "land" finds Finland, Iceland, Ireland, Netherlands, New
    // Zealand, Poland, Switzerland and Thailand.
    const QString needle = search.toLower();
    std::vector<Country> out;
    for (const Country &country : countries()) {
        if (country.name.toLower().contains(needle))
            out.push_back(country);
    }
    return out;
}

bool ProfileCompletionController::needsProfileCompletion(const supabase::User &user)
{
    return user.userMetadata().value(QStringLiteral("first_name")).toString().trimmed().isEmpty();
}

QUrl ProfileCompletionController::dialogUrl() { return QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/ProfileCompletionDialog.qml")); }

void ProfileCompletionController::openDialog() { DialogHost::instance().openDialog(dialogUrl(), {}, false); }

ProfileCompletionController::ProfileCompletionController(QObject *parent) : QObject(parent) {}

void ProfileCompletionController::setFirstName(const QString &v)
{
    if (firstName_ != v) {
        firstName_ = v;
        emit formChanged();
    }
}

void ProfileCompletionController::setLastName(const QString &v)
{
    if (lastName_ != v) {
        lastName_ = v;
        emit formChanged();
    }
}

void ProfileCompletionController::setDetails(const QString &v)
{
    if (details_ != v) {
        details_ = v;
        emit formChanged();
    }
}

void ProfileCompletionController::setHearAbout(const QString &key)
{
    if (hearAbout_ == key)
        return;
    hearAbout_ = key;
    // Choosing an option without a details field drops the text typed for the previous option.
    if (!requiresAdditionalInput(key))
        details_.clear();
    emit formChanged();
}

void ProfileCompletionController::setSearch(const QString &search)
{
    if (search_ == search)
        return;
    search_ = search;
    emit panelChanged();
}

QVariantList ProfileCompletionController::filteredCountriesModel() const
{
    // Rebuilt from search_ on every read, as one map per country with name, code and flag keys,
    // for use as a QML model.
    QVariantList rows;
    for (const Country &country : filterCountries(search_))
        rows << QVariantMap{{QStringLiteral("name"), country.name},
                            {QStringLiteral("code"), country.code},
                            {QStringLiteral("flag"), flagFor(country.code)}};
    return rows;
}

void ProfileCompletionController::togglePanel()
{
    // Opening or closing always starts the search afresh.
    panelOpen_ = !panelOpen_;
    search_.clear();
    emit panelChanged();
}

// Both signals fire because the chosen country belongs to the form properties and the closed panel
// to the panel properties.
void ProfileCompletionController::chooseCountry(const QString &name, const QString &code)
{
    countryName_ = name;
    countryCode_ = code;
    panelOpen_ = false;
    search_.clear();
    emit formChanged();
    emit panelChanged();
}

bool ProfileCompletionController::validate()
{
    // Empty text gives the translation key, and only text over 50 characters after trimming gives
    // the fixed message.
    auto name = [](const QString &text, const QString &emptyKey) -> QString {
        if (text.isEmpty())
            return kPrefix + emptyKey;
        if (text.trimmed().size() > kMaxName)
            return QStringLiteral("Max 50 characters");
        return {};
    };
    firstNameError_ = name(firstName_, QStringLiteral("enter_first_name"));
    lastNameError_ = name(lastName_, QStringLiteral("enter_last_name"));
    countryError_ = countryName_.isEmpty() ? kPrefix + QStringLiteral("select_country") : QString();
    hearAboutError_ = hearAbout_.isEmpty() ? kPrefix + QStringLiteral("select_option") : QString();
    // Cleared first, so a details error does not stay after switching to an option without
    // details.
    detailsError_.clear();
    if (requiresDetails()) {
        if (details_.isEmpty())
            detailsError_ = kPrefix + QStringLiteral("please_provide_details");
        else if (details_.trimmed().size() > kMaxDetails)
            detailsError_ = QStringLiteral("Max 200 characters");
    }
    emit fieldErrorsChanged();
    // All five texts are computed before the result, so every invalid field shows its message at
    // once rather than only the first.
    return firstNameError_.isEmpty() && lastNameError_.isEmpty() && countryError_.isEmpty() &&
           hearAboutError_.isEmpty() && detailsError_.isEmpty();
}

void ProfileCompletionController::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void ProfileCompletionController::submit()
{
    // While busy_ is set, the check stops early and validate() does not run, which keeps a second
    // save from starting.
    if (busy_ || !validate())
        return;
    runDetached(save(), QStringLiteral("profile completion"));
}

QCoro::Task<> ProfileCompletionController::save()
{
    QPointer<ProfileCompletionController> self(this);
    setBusy(true);
    // Copied before the first await, so edits during the save do not change what is written;
    // details are kept only for options that need them.
    const QString firstName = firstName_.trimmed();
    const QString lastName = lastName_.trimmed();
    const QString country = countryName_;
    const QString hearAbout = hearAbout_;
    const QString details = requiresAdditionalInput(hearAbout) ? details_.trimmed() : QString();
    QString failure;
    try {
        SupabaseService &service = SupabaseService::instance();
        // An uninitialized service and a missing user both take the same path as a failed request,
        // to the error dialog.
        const std::optional<supabase::User> user = service.isInitialized() ? service.currentUser() : std::nullopt;
        if (!user)
            throw ServiceError(QStringLiteral("No logged in user found"));
        supabase::UserAttributes attributes;
        attributes.data = QJsonObject{{QStringLiteral("first_name"), firstName},
                                      {QStringLiteral("last_name"), lastName},
                                      {QStringLiteral("country"), country},
                                      {QStringLiteral("hear_about"), hearAbout},
                                      {QStringLiteral("hear_about_details"), details}};
        const supabase::User saved = co_await service.client().auth().updateUser(attributes);
        service.applySavedProfile(saved);
        // The controller may have been destroyed during the await; returning here also skips the
        // mirror row.
        if (!self)
            co_return;
        // The row is keyed by the id read before the update; is_online is set true and updated_at
        // has no time zone.
        const QJsonObject row{{QStringLiteral("id"), user->id()},
                              {QStringLiteral("email"), user->email()},
                              {QStringLiteral("first_name"), firstName},
                              {QStringLiteral("last_name"), lastName},
                              {QStringLiteral("country"), country},
                              {QStringLiteral("hear_about"), hearAbout},
                              {QStringLiteral("hear_about_details"), details},
                              {QStringLiteral("is_online"), true},
                              {QStringLiteral("updated_at"), localTimestamp()}};
        try {
            // The metadata is what counts; the mirror row may fail quietly.
            const auto upsert = service.client().from(QStringLiteral("users")).upsert(row);
            co_await upsert.execute();
        } catch (...) {
        }
        if (!self)
            co_return;
        // Success clears busy and asks the dialog to close; the co_return keeps this path out of
        // the error handling below.
        setBusy(false);
        emit closeRequested();
        co_return;
    } catch (...) {
        // The caught exception is turned into text, which fills the argument of the
        // failed_save_profile translation.
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    // The error dialog shows first and busy clears after it; the form keeps the entered values for
    // another try.
    DialogHost::instance().showError(trKey(kPrefix + QStringLiteral("failed_save_profile"), {failure}));
    setBusy(false);
}

} // namespace quorvel
