/*
 * Tracks the desktop's dark preference by reading the portal setting once over the session bus and
 * then following its change signal. Both paths decode the value with isDarkSchemeValue and go
 * through setPrefersDark, which emits changed only when the answer differs.
 */
#include "system_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace quorvel {

namespace {
constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kColorScheme[] = "color-scheme";

// Peels at most three D-Bus variant layers, stopping at the first value that is no longer a
// QDBusVariant.
QVariant unwrap(QVariant value)
{
    // The portal nests the value in one or two variants.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

SystemColorScheme::SystemColorScheme(QObject *parent) : QObject(parent) {}

bool SystemColorScheme::isDarkSchemeValue(const QVariant &value)
{
    const QVariant plain = unwrap(value);
    bool ok = false;
    // A value that is not a number, such as a string, fails the conversion and counts as light.
    const uint scheme = plain.toUInt(&ok);
    return ok && scheme == 1;
}

void SystemColorScheme::setPrefersDark(bool dark)
{
    // Repeated equal answers, such as the read and a signal both saying dark, emit nothing.
    if (dark == prefersDark_)
        return;
    prefersDark_ = dark;
    emit changed(dark);
}

void SystemColorScheme::watch()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus nothing is asked, so the preference stays light.
    if (!bus.isConnected())
        return;
    // Subscribing before the read means a change that lands while the read is pending is still
    // delivered.
    bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    call << QString::fromLatin1(kAppearance) << QString::fromLatin1(kColorScheme);
    // The read gives up after 3000 ms; the watcher is parented to this object and deleted once
    // answered.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QDBusVariant> reply = *w;
        // An error or time-out leaves the current preference as it was.
        if (!reply.isError())
            setPrefersDark(isDarkSchemeValue(QVariant::fromValue(reply.value())));
        w->deleteLater();
    });
}

void SystemColorScheme::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == QLatin1String(kAppearance) && key == QLatin1String(kColorScheme))
        setPrefersDark(isDarkSchemeValue(QVariant::fromValue(value)));
}

} // namespace quorvel
