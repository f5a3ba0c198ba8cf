// From a send to the toast on the receiving computer: the time from the
// moment the sender's "notifications" request leaves to the moment `Notify`
// reaches a notification server, over a stand-in process started for the
// run. The receiving side (notification feed and D-Bus toasts) runs as a
// second process of this program, signed in to the same account as another
// device; the notification server is a fake one on a private session bus of
// its own (dbus-daemon without service directories), served from this
// process so both stamps come from one clock.
//
//   toast_bench --server <quorvel-localbackend> [--sends 50] [--mode realtime|polling|both] [--tick-ms 2000]
//
// realtime: sends one after another, each once the previous one's toast was
// shown. polling: joins refused, so the receiver polls on its tick; the sends
// start at random moments spread over three ticks.
//
// Built with the main project (it needs the app's services).

#include "bench_support.h"

#include "notifications/notification_service_desktop.h"
#include "platform/device_identity.h"
#include "services/device_service.h"
#include "services/send_job.h"
#include "services/sending_functions.h"
#include "services/supabase_service.h"
#include "supabase/secret_store.h"

#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDateTime>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace bench;
using namespace quorvel;

namespace {

const QString kEmail = QStringLiteral("bench@x.test");
const QString kPassword = QStringLiteral("secret123");
const QString kReceiverMachineId = QStringLiteral("00112233445566778899aabbccddeeff");

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QCoro::Task<> sleepMs(qint64 ms) { return QCoro::sleepFor(std::chrono::milliseconds(std::max<qint64>(ms, 0))); }

// The notification server of the receiving computer: records when each
// toast's body arrived.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QHash<QString, QList<qint64>> arrivals; // body → arrival times
    uint nextId = 0;

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    uint Notify(const QString &, uint, const QString &, const QString &, const QString &body, const QStringList &,
                const QVariantMap &, int)
    {
        arrivals[body].append(nowMs());
        return ++nextId;
    }
    void CloseNotification(uint) {}
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("bench");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
};

// The sending functions' network: stamps when the "notifications" request
// is handed to the network, the start of the measured span.
class StampingNetwork : public QNetworkAccessManager {
public:
    qint64 notificationsSent = -1;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override
    {
        if (request.url().path().endsWith(QLatin1String("/notifications")))
            notificationsSent = nowMs();
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }
};

// A session bus for this run only; nothing but the fake server answers on it.
struct PrivateBus {
    QTemporaryDir dir;
    QProcess daemon;
    QString address;

    bool start()
    {
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon.waitForReadyRead(10000))
            return false;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~PrivateBus()
    {
        daemon.terminate();
        daemon.waitForFinished(3000);
    }
};

// ---- the receiving process ----------------------------------------------------

QCoro::Task<int> runReceiver(QUrl url, QString anonKey, QString machineIdFile, int tickMs, bool expectRealtime)
{
    static supabase::MemorySecretStore secrets;
    auto &session = SupabaseService::instance();
    session.setBackendConfig({url, anonKey, &secrets});
    co_await session.initialize();
    co_await session.signInWithEmail(kEmail, kPassword);
    DeviceIdentitySources sources;
    sources.machineIdPath = machineIdFile;
    sources.fallbackMachineIdPath.clear();
    DeviceService::instance().setIdentitySourcesForTest(sources);
    auto &feed = NotificationServiceDesktop::instance();
    feed.setPollIntervalForTest(tickMs);
    co_await feed.initialize();
    // Ready once the feed is confirmed, or polls because joins are refused
    // (the driver refuses them before this process starts).
    const qint64 deadline = nowMs() + 20000;
    while ((expectRealtime ? !feed.isRealtimeConnected() : !feed.isPolling()) && nowMs() < deadline)
        co_await sleepMs(10);
    QTextStream(stdout) << (feed.isRealtimeConnected() ? "READY realtime" : "READY polling") << Qt::endl;
    co_await QCoro::sleepFor(std::chrono::hours(24)); // ended by the driver
    co_return 0;
}

// ---- the sending process ------------------------------------------------------

// Braced lists stay out of coroutine bodies: g++ 12 mishandles their
// backing arrays across a suspension.
QJsonValue joinsMode(bool refuse)
{
    return QJsonObject{{"mode", refuse ? "refuse" : "accept"}};
}

void startReceiver(QProcess &receiver, const Server &server, const QString &busAddress, const QString &machineIdFile, int tickMs,
                   bool polling)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    receiver.setProcessEnvironment(env);
    receiver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    receiver.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--receiver"), QStringLiteral("--url"), server.baseUrl.toString(), QStringLiteral("--anon"),
                    server.anonKey, QStringLiteral("--machine-id"), machineIdFile, QStringLiteral("--tick-ms"),
                    QString::number(tickMs), QStringLiteral("--mode"), polling ? QStringLiteral("polling") : QStringLiteral("realtime")});
}

QPointer<SendJob> startSend(const QString &recipient, const QString &message)
{
    return SendJob::start({{}, {recipient}, message});
}

struct ModeResult {
    std::vector<qint64> latencies;
    int missing = 0;
    int twice = 0;
};

QCoro::Task<ModeResult> runMode(Server &server, FakeNotificationServer &toasts, StampingNetwork &network,
                                QString receiverRow, QString busAddress, QString machineIdFile, bool polling, int sends,
                                int tickMs)
{
    co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/realtime/joins"), joinsMode(polling));
    QProcess receiver;
    startReceiver(receiver, server, busAddress, machineIdFile, tickMs, polling);
    const QString expected = polling ? QStringLiteral("READY polling") : QStringLiteral("READY realtime");
    QString line;
    const qint64 deadline = nowMs() + 30000;
    while (!line.startsWith(QLatin1String("READY")) && nowMs() < deadline) {
        if (receiver.canReadLine())
            line = QString::fromUtf8(receiver.readLine()).trimmed();
        else
            co_await sleepMs(10);
    }
    if (line != expected)
        throw std::runtime_error("the receiver did not come up as " + expected.toStdString() + ": " + line.toStdString());

    // Moments of the sends: one after another (realtime), or at random over
    // three ticks from now (polling).
    std::vector<qint64> moments;
    const qint64 start = nowMs();
    for (int i = 0; i < sends; ++i)
        moments.push_back(polling ? start + qint64(QRandomGenerator::global()->bounded(3 * tickMs)) : 0);
    std::sort(moments.begin(), moments.end());

    const QString tag = QStringLiteral("%1-%2 ").arg(polling ? "p" : "r").arg(start);
    std::vector<qint64> sentAt(size_t(sends), -1);
    const auto bodyOf = [&](int i) { return QStringLiteral("From Bench: ") + tag + QString::number(i); };
    for (int i = 0; i < sends; ++i) {
        co_await sleepMs(moments[size_t(i)] - nowMs());
        network.notificationsSent = -1;
        bool ended = false, success = false;
        QString failure;
        QPointer<SendJob> job = startSend(receiverRow, tag + QString::number(i));
        QObject::connect(job, &SendJob::finished, job, [&](bool ok, const QString &text) {
            ended = true;
            success = ok;
            failure = text;
        });
        while (!ended)
            co_await sleepMs(1);
        if (!success)
            throw std::runtime_error("send failed: " + failure.toStdString());
        sentAt[size_t(i)] = network.notificationsSent;
        if (!polling) {
            // The next send waits for this toast, so none waits behind another.
            const qint64 until = nowMs() + 10000;
            while (!toasts.arrivals.contains(bodyOf(i)) && nowMs() < until)
                co_await sleepMs(1);
        }
    }
    // Every toast of a poll arrives within one tick of its send.
    const qint64 until = nowMs() + (polling ? 2 * tickMs : 0) + 10000;
    const auto allShown = [&] {
        for (int i = 0; i < sends; ++i)
            if (!toasts.arrivals.contains(bodyOf(i)))
                return false;
        return true;
    };
    while (!allShown() && nowMs() < until)
        co_await sleepMs(10);
    co_await sleepMs(polling ? tickMs : 500); // a toast shown twice would come by now

    ModeResult result;
    for (int i = 0; i < sends; ++i) {
        const QList<qint64> arrived = toasts.arrivals.value(bodyOf(i));
        if (arrived.isEmpty() || sentAt[size_t(i)] < 0) {
            ++result.missing;
            continue;
        }
        result.twice += arrived.size() > 1 ? 1 : 0;
        result.latencies.push_back(arrived.first() - sentAt[size_t(i)]);
    }
    receiver.terminate();
    if (!receiver.waitForFinished(5000))
        receiver.kill();
    co_return result;
}

QCoro::Task<int> runSender(Server &server, QString busAddress, QString modes, int sends, int tickMs)
{
    QTextStream out(stdout);
    FakeNotificationServer toasts;
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("bench-notification-server"));
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &toasts, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        throw std::runtime_error("cannot serve org.freedesktop.Notifications on the private bus");

    // One account: this process sends from one device to the receiving
    // process's device.
    const QJsonObject userSeed{{"email", kEmail}, {"password", kPassword}, {"metadata", QJsonObject{{"first_name", "Bench"}}}};
    const QString uid = (co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/seed/user"), userSeed))
                            .toObject()
                            .value("id")
                            .toString();
    const QString receiverDevice = DeviceIdentity::identifierFromMachineId(kReceiverMachineId.toUtf8());
    const QJsonArray devices{QJsonObject{{"user_id", uid}, {"device_id", "bench-sender"}, {"name", "Sender"}, {"platform", "linux"}},
                             QJsonObject{{"user_id", uid}, {"device_id", receiverDevice}, {"name", "Receiver"}, {"platform", "linux"}}};
    const QJsonArray seeded = (co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/seed/devices"), devices)).toArray();
    const QString receiverRow = seeded.at(1).toObject().value("id").toString();

    QTemporaryDir scratch;
    const QString machineIdFile = scratch.filePath(QStringLiteral("machine-id"));
    QFile id(machineIdFile);
    if (!id.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the receiver's machine id");
    id.write(kReceiverMachineId.toUtf8() + '\n');
    id.close();

    static supabase::MemorySecretStore secrets;
    auto &session = SupabaseService::instance();
    session.setBackendConfig({server.baseUrl, server.anonKey, &secrets});
    co_await session.initialize();
    co_await session.signInWithEmail(kEmail, kPassword);
    StampingNetwork network;
    SendingFunctions::setNetworkForTest(&network);

    out << QString::asprintf("%d text sends per mode, load average %.2f\n", sends, loadAverage());
    out << QString::asprintf("%-32s %8s %8s %8s %8s %8s\n", "ms notifications -> Notify", "median", "p95", "max", "missing",
                             "twice");
    int rc = 0;
    for (const QString &mode : modes.split(QLatin1Char(','))) {
        const bool polling = mode == QLatin1String("polling");
        const ModeResult r = co_await runMode(server, toasts, network, receiverRow, busAddress, machineIdFile, polling, sends, tickMs);
        const QString label = polling ? QStringLiteral("polling, tick %1 ms").arg(tickMs) : QStringLiteral("realtime");
        out << QString::asprintf("%-32s %8.1f %8.0f %8.0f %8d %8d\n", qPrintable(label), median(r.latencies),
                                 percentile(r.latencies, 0.95), percentile(r.latencies, 1.0), r.missing, r.twice);
        rc |= (r.missing || r.twice) ? 1 : 0;
    }
    SendingFunctions::setNetworkForTest(nullptr);
    co_return rc;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"server", "quorvel-localbackend executable", "path"});
    parser.addOption({"sends", "sends per mode", "n", "50"});
    parser.addOption({"mode", "realtime, polling or both", "mode", "both"});
    parser.addOption({"tick-ms", "the receiver's poll tick", "ms", "2000"});
    parser.addOption({"receiver", "run as the receiving process (started by the bench itself)"});
    parser.addOption({"url", "stand-in address (receiver)", "url"});
    parser.addOption({"anon", "anon key (receiver)", "key"});
    parser.addOption({"machine-id", "machine id file (receiver)", "path"});
    parser.process(app);
    const int tickMs = parser.value("tick-ms").toInt();

    if (parser.isSet("receiver")) {
        int rc = 3;
        auto body = [&]() -> QCoro::Task<> {
            try {
                rc = co_await runReceiver(QUrl(parser.value("url")), parser.value("anon"), parser.value("machine-id"), tickMs,
                                          parser.value("mode") == QLatin1String("realtime"));
            } catch (const std::exception &e) {
                std::fprintf(stderr, "receiver failed: %s\n", e.what());
            }
            QCoreApplication::quit();
        };
        auto task = body();
        app.exec();
        return rc;
    }

    PrivateBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 2;
    }
    const QString mode = parser.value("mode");
    const QString modes = mode == QLatin1String("both") ? QStringLiteral("realtime,polling") : mode;
    const int sends = parser.value("sends").toInt();
    return runAgainstServer(app, parser.value("server"),
                            [&](Server &server) { return runSender(server, bus.address, modes, sends, tickMs); });
}

#include "toast_bench.moc"
