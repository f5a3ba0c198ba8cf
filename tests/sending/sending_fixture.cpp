#include "sending_fixture.h"

#include "platform/device_identity.h"
#include "services/device_service.h"
#include "services/sending_functions.h"
#include "services/supabase_service.h"
#include "services/transfer_names.h"
#include "services/transfer_service.h"

#include <QFile>
#include <QJsonObject>

namespace sendingtest {

using namespace quorvel;

namespace {

// Returns the "id" of the first row in a seed answer. The seed routes answer with an array of
// inserted rows.
QString seededId(const coretest::ControlAnswer &answer)
{
    return answer.json.toArray().first().toObject().value("id").toString();
}

} // namespace

SendingFixture::SendingFixture()
{
    userId = backend.control("POST", "/__test/seed/user",
                             QJsonObject{{"email", "ann@x.test"}, {"password", "secret123"},
                                         {"metadata", QJsonObject{{"first_name", "Ann"}}}})
                 .json.toObject()
                 .value("id")
                 .toString();
    QFile id(dir.filePath("machine-id"));
    // Setup cannot go on without the file, so a failed open ends the process.
    if (!id.open(QIODevice::WriteOnly))
        qFatal("cannot write the machine id");
    id.write("00112233445566778899aabbccddeeff\n");
    id.close();
    // The session service has to be running before sign-in. Either failing is fatal.
    if (!backend.startSessionService() || !backend.signIn("ann@x.test"))
        qFatal("could not sign in");
    DeviceService::instance().setIdentitySourcesForTest({dir.filePath("machine-id"), {}, "/etc/os-release"});
    // The identifier is derived from the same machine id written above, so the seeded row for this
    // computer matches what the device service works out.
    thisComputer = DeviceIdentity::identifierFromMachineId("00112233445566778899aabbccddeeff");
    const auto seed = [this](const QString &deviceId, const QString &name, const QString &platform) {
        return seededId(backend.control("POST", "/__test/seed/devices",
                                        QJsonObject{{"id", deviceId + "-row"}, {"user_id", userId}, {"device_id", deviceId},
                                                    {"name", name}, {"platform", platform}, {"is_online", true}}));
    };
    thisRow = seed(thisComputer, "This computer", "linux");
    desk = seed("desk-id", "Desk", "windows");
    phone = seed("phone-id", "Phone", "android");
    TransferService::clearSharedTudData();
    TransferNames::resetForTest();
    // Emptying the journal last keeps setup's own seeding requests out of functionCalls and
    // journalSince.
    clearJournal();
}

SendingFixture::~SendingFixture()
{
    SendingFunctions::resetForTest();
    TransferService::clearSharedTudData();
}

QJsonArray SendingFixture::journalSince(const QString &pathPrefix) { return backend.journal(pathPrefix + "*"); }

QStringList SendingFixture::functionCalls()
{
    QStringList calls;
    for (const QJsonValue &entry : backend.journal("/*")) {
        const QString path = entry["path"].toString();
        // The 14 characters of "/functions/v1/" are cut, so "/functions/v1/create-transfer" is
        // listed as "create-transfer". Object-store requests are listed by their HTTP method only.
        if (path.startsWith("/functions/v1/"))
            calls << path.mid(14);
        else if (path.startsWith("/objects/"))
            calls << entry["method"].toString();
    }
    return calls;
}

void SendingFixture::clearJournal() { backend.control("DELETE", "/__test/journal"); }

QJsonArray SendingFixture::table(const QString &nameAndQuery)
{
    return backend.control("GET", "/__test/table/" + nameAndQuery).json.toArray();
}

} // namespace sendingtest
