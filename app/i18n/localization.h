// Localisation: one translation file per locale (a JSON object of dotted
// keys, nested objects flattened with "."), English as the fallback, the
// chosen locale kept under the preference `locale`.
//
// Views use qsTr("family.key").arg(...): the installed translator maps the
// key to the text of the current locale, and a change of locale
// retranslates every shown text at once through the QML engine.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace quorvel {

class PreferenceStore;
class KeyTranslator;

class Localization : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY localeChanged)
    Q_PROPERTY(QStringList supportedLocales READ supportedLocalesProperty CONSTANT)

public:
    using Table = QHash<QString, QString>;
    static inline const QString kPreferenceKey = QStringLiteral("locale");
    static inline const QString kFallbackLocale = QStringLiteral("en");

    // No default constructor, so QML takes the one instance from create().
    explicit Localization(QObject *parent);
    ~Localization() override;

    static Localization &instance();
    static Localization *create(QQmlEngine *, QJSEngine *);

    // The 20 supported language codes, in order.
    static QStringList supportedLocales();
    // Matches a system locale name ("pt_BR", "zh-Hans-CN", "de") against the
    // supported codes; "en" when none matches.
    static QString matchSystemLocale(const QString &systemName);
    // Reads one translation file; nothing when it is missing or not a JSON object.
    static std::optional<Table> readTable(const QString &path);
    // Replaces %1, %2, ... by the arguments.
    static QString fill(QString text, const QStringList &arguments);

    // Loads the tables from `folder` (one <code>.json each), restores the
    // saved locale, else matches the system's, and installs the translator.
    void initialize(PreferenceStore *store, const QString &systemLocaleName,
                    const QString &folder = QStringLiteral(":/assets/translations"));
    bool isInitialized() const { return initialized_; }
    // The QML engine retranslated on every change of locale.
    void attachEngine(QQmlEngine *engine);

    QString locale() const { return locale_; }
    bool rightToLeft() const;
    QStringList supportedLocalesProperty() const { return supportedLocales(); }

    // Saves and applies a supported code; the same code again does nothing.
    Q_INVOKABLE bool setLocale(const QString &code);
    // The text of the current locale, else English, else the key itself.
    Q_INVOKABLE QString tr(const QString &key, const QVariantList &arguments = {}) const;
    // Like tr(), but nothing when neither the locale nor English has the key.
    std::optional<QString> lookup(const QString &key) const;

signals:
    void localeChanged();

private:
    void apply(const QString &code);

    bool initialized_ = false;
    QString locale_ = kFallbackLocale;
    QHash<QString, Table> tables_;
    PreferenceStore *store_ = nullptr;
    std::unique_ptr<KeyTranslator> translator_;
    QPointer<QQmlEngine> engine_;
};

// The C++ side's lookup with positional arguments.
QString tr(const QString &key, const QStringList &arguments = {});

} // namespace quorvel
