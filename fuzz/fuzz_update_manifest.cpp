// The update check's readers: the published manifest and the comparison
// of version texts. Input: the manifest; its first two lines are also two
// version texts. Reading a manifest fails only with the reader's own error,
// and an offer always names a version and an installer; a version is never
// later than itself, and of two versions at most one is the later.
#include <QJsonDocument>
#include <QJsonObject>

#include "fuzz_support.h"
#include "services/update_manifest.h"

using fuzz::check;
using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const QJsonDocument document = QJsonDocument::fromJson(input);
    if (document.isObject()) {
        const QUrl fallback(QStringLiteral("http://127.0.0.1:54321/storage/v1/object/public/Updates/Quorvel.exe"));
        try {
            const QJsonObject manifest = document.object();
            if (const auto offer = readUpdateOffer(manifest, fallback)) {
                check(offer->version == manifestText(manifest, "version_4part").value_or(
                          manifestText(manifest, "version").value_or(manifestText(manifest, "latest").value_or(QString()))));
                if (!manifest.contains(QStringLiteral("exe_url")) && !manifest.contains(QStringLiteral("msix_url"))
                    && !manifest.contains(QStringLiteral("appinstaller_url")))
                    check(offer->installerUrl == fallback.toString());
            }
            (void)manifestText(document.object(), "changelog");
        } catch (const ManifestError &) {
        }
    }

    const QList<QByteArray> lines = input.split('\n');
    const QString a = QString::fromUtf8(lines.value(0));
    const QString b = QString::fromUtf8(lines.value(1));
    check(!isNewerVersion(a, a));
    check(!isNewerVersion(b, b));
    check(!(isNewerVersion(a, b) && isNewerVersion(b, a)));
    // Blanks around the whole text do not count.
    check(isNewerVersion(a, b) == isNewerVersion(QLatin1Char(' ') + a + QLatin1Char('\t'), b));
    return 0;
}
