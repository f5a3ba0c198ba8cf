// Reading the published update manifest and comparing version texts:
// QtCore only, as it reads what the network answered.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace quorvel {

// What a manifest offers; thrown a ManifestError for a key of the wrong type.
struct UpdateOffer {
    QString version;
    QString installerUrl;
};
struct ManifestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A key that is read must hold a text or nothing at all: its text, nothing
// when absent or null; a ManifestError for any other value.
std::optional<QString> manifestText(const QJsonObject &manifest, const char *name);

// Whether `remote` names a later version than `current`. Versions of up to
// four dot-separated numbers compare part by part. A text that is not such
// a version is offered rather than hidden: it counts as later than any
// readable version, and two of them as later in text order, so a version is
// never later than itself and of two versions at most one is the later.
// A blank remote is never later; anything else is later than a blank current.
bool isNewerVersion(const QString &remote, const QString &current);

// Nothing when the manifest names no version.
std::optional<UpdateOffer> readUpdateOffer(const QJsonObject &manifest, const QUrl &defaultInstaller);

} // namespace quorvel
