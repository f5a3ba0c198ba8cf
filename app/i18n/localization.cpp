/*
 * Loads one table of texts per supported locale from JSON files, each flattened to dotted keys. It
 * picks the locale from the saved preference, or else from the system's locale name, and answers
 * lookups in that locale with English behind it. A KeyTranslator installed on the application
 * routes every qsTr() through lookup. apply sets the layout direction, retranslates the attached
 * QML engine and signals a change. Both tr() functions fill the %N placeholders after lookup and
 * fall back to the key itself.
 */
#include "localization.h"

#include "shell_seams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTranslator>

#include "providers/preference_store.h"

namespace quorvel {

// Answers every qsTr() by key, whatever the QML file (context) it comes from.
class KeyTranslator final : public QTranslator {
public:
    // Keeps a reference, so the Localization must outlive it; the Localization owns it through
    // translator_.
    explicit KeyTranslator(const Localization &owner) : owner_(owner) {}
    bool isEmpty() const override { return false; }
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        if (!sourceText)
            return {};
        // Ignores the context and disambiguation, since the source text is the key. A key with no
        // text gives an empty string, and Qt then falls back to the source text, so qsTr shows the
        // key.
        return owner_.lookup(QString::fromUtf8(sourceText)).value_or(QString());
    }

private:
    const Localization &owner_;
};

namespace {

// Walks the object depth first and joins the keys with dots: {"home": {"title": "Hi"}} becomes
// home.title → Hi. Numbers, booleans, arrays and nulls are dropped.
void flatten(const QJsonObject &object, const QString &prefix, Localization::Table &out)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
        if (it->isObject())
            flatten(it->toObject(), key, out);
        else if (it->isString())
            out.insert(key, it->toString());
    }
}

} // namespace

Localization::Localization(QObject *parent) : QObject(parent) {}

Localization::~Localization()
{
    if (translator_ && QCoreApplication::instance())
        QCoreApplication::removeTranslator(translator_.get());
}

Localization &Localization::instance()
{
    static Localization *localization = new Localization(nullptr);
    return *localization;
}

Localization *Localization::create(QQmlEngine *, QJSEngine *) { return sharedWithQml(instance()); }

QStringList Localization::supportedLocales()
{
    return {QStringLiteral("en"), QStringLiteral("ar"), QStringLiteral("fr"), QStringLiteral("es"),
            QStringLiteral("de"), QStringLiteral("tr"), QStringLiteral("pt"), QStringLiteral("it"),
            QStringLiteral("zh"), QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("hi"),
            QStringLiteral("ru"), QStringLiteral("nl"), QStringLiteral("pl"), QStringLiteral("sv"),
            QStringLiteral("th"), QStringLiteral("vi"), QStringLiteral("id"), QStringLiteral("uk")};
}

QString Localization::matchSystemLocale(const QString &systemName)
{
    QString language = systemName.section(QLatin1Char('.'), 0, 0); // drop an encoding ("de_DE.UTF-8")
    language = language.section(QLatin1Char('@'), 0, 0);
    // Traced: "de_DE.UTF-8" → "de_DE" → "de_DE" → "de", and "zh-Hans-CN" → "zh". A language
    // outside the list, such as "sr", falls back to en.
    language = language.section(QRegularExpression(QStringLiteral("[_-]")), 0, 0).toLower();
    // Older names of the same languages.
    if (language == QLatin1String("in"))
        language = QStringLiteral("id");
    return supportedLocales().contains(language) ? language : kFallbackLocale;
}

std::optional<Localization::Table> Localization::readTable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A file that fails to parse, or whose top level is an array, is left out of tables_.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    Table table;
    flatten(document.object(), QString(), table);
    return table;
}

// Copies the text through once. A % followed by digits is replaced when the whole number is
// between 1 and the argument count. "%1 of %3" with ["2","5"] gives "2 of %3", and %12 means the
// twelfth argument, not %1 then 2.
QString Localization::fill(QString text, const QStringList &arguments)
{
    // One pass, so an argument that itself holds "%2" stays as it is.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1).isDigit()) {
            qsizetype end = i + 1;
            while (end < text.size() && text.at(end).isDigit())
                ++end;
            const int number = text.mid(i + 1, end - i - 1).toInt();
            if (number >= 1 && number <= arguments.size()) {
                out += arguments.at(number - 1);
                // Jumps past the digits; the loop's ++i then lands on the first character after
                // them.
                i = end - 1;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

void Localization::initialize(PreferenceStore *store, const QString &systemLocaleName, const QString &folder)
{
    store_ = store;
    tables_.clear();
    for (const QString &code : supportedLocales()) {
        if (auto table = readTable(QDir(folder).filePath(code + QStringLiteral(".json"))))
            tables_.insert(code, *table);
    }
    // Ready only when the English table loaded, since every lookup falls back to it;
    // showFallbackView checks this before it uses any text.
    initialized_ = tables_.contains(kFallbackLocale);

    QString code;
    if (store_) {
        // A saved code that is not in the supported list is ignored, and the system's locale is
        // matched instead.
        if (auto saved = store_->readString(kPreferenceKey); saved && supportedLocales().contains(*saved))
            code = *saved;
    }
    if (code.isEmpty())
        code = matchSystemLocale(systemLocaleName);

    // Installed once, and only while an application object exists; calling initialize again
    // reloads the tables but keeps this translator.
    if (!translator_ && QCoreApplication::instance()) {
        translator_ = std::make_unique<KeyTranslator>(*this);
        QCoreApplication::installTranslator(translator_.get());
    }
    // Runs even when the code equals the starting en, so the layout direction and the engine are
    // still set; localeChanged is not emitted then.
    apply(code);
}

void Localization::attachEngine(QQmlEngine *engine) { engine_ = engine; }

bool Localization::rightToLeft() const { return locale_ == QLatin1String("ar"); }

bool Localization::setLocale(const QString &code)
{
    if (!supportedLocales().contains(code))
        return false;
    // The same code again returns true without writing the preference or retranslating.
    if (code == locale_)
        return true;
    if (store_)
        store_->writeString(kPreferenceKey, code);
    apply(code);
    return true;
}

void Localization::apply(const QString &code)
{
    const bool changed = code != locale_;
    locale_ = code;
    // The layout direction is set only under a GUI application.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    if (engine_)
        engine_->retranslate();
    if (changed)
        emit localeChanged();
}

std::optional<QString> Localization::lookup(const QString &key) const
{
    // Tries the current locale, then English; when the locale is en, the same table is searched
    // twice with the same result.
    for (const QString &code : {locale_, kFallbackLocale}) {
        auto table = tables_.constFind(code);
        if (table == tables_.constEnd())
            continue;
        auto text = table->constFind(key);
        if (text != table->constEnd())
            return *text;
    }
    return std::nullopt;
}

QString Localization::tr(const QString &key, const QVariantList &arguments) const
{
    QStringList texts;
    for (const QVariant &argument : arguments)
        texts << argument.toString();
    // The arguments become strings through QVariant::toString; a missing key is itself filled and
    // returned.
    return fill(lookup(key).value_or(key), texts);
}

// The same lookup and fill for C++ callers, against the singleton.
QString tr(const QString &key, const QStringList &arguments)
{
    return Localization::fill(Localization::instance().lookup(key).value_or(key), arguments);
}

} // namespace quorvel
