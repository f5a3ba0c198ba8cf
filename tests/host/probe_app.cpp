// A stand-in application library for the host's end-to-end tests: it talks
// to the host over the share channel exactly as the real library does, and
// writes what it sees to the file named by QUORVEL_PROBE_LOG.
#include <QFile>
#include <QObject>
#include <QQuickWindow>
#include <QTextStream>

#include <functional>
#include <optional>

#include "hostapi.h"
#include "method_codec.h"

namespace codec = quorvel::codec;

namespace {

class Probe : public QObject {
public:
    // Records the start arguments and the version, then follows window visibility. The handler for
    // messages from the host is installed before the first call is sent. Startup then asks
    // hasShareData and getSharedFiles in turn, and writes "ready" only after the file list has
    // been written, so a reader of the probe log knows startup is over.
    explicit Probe(hostapi::HostContext *host) : host_(host)
    {
        write("args: " + host->startArguments.join('|'));
        write("version: " + host->productVersion);
        QObject::connect(host->window, &QWindow::visibleChanged, this,
                         [this](bool visible) { write(QStringLiteral("visible: %1").arg(visible ? "true" : "false")); });
        host->messenger->setHandler(QString::fromLatin1(hostapi::kShareChannel),
                                    [this](const QByteArray &message, hostapi::BinaryMessenger::Reply reply) {
                                        // Every incoming call is logged by name, or by "?" if it
                                        // does not decode. Each one is answered with an empty
                                        // reply, which the codec treats as not implemented.
                                        const auto call = codec::decodeMethodCall(codec::Bytes(message.begin(), message.end()));
                                        write("call: " + (call ? QString::fromStdString(call->method) : QStringLiteral("?")));
                                        reply({});
                                        // The reply is sent first; an "onNewShareData" call then
                                        // triggers a fresh getSharedFiles read, logged with the
                                        // "files: " prefix.
                                        if (call && call->method == "onNewShareData")
                                            readFiles(QStringLiteral("files: "));
                                    });
        invoke("hasShareData", [this](std::optional<codec::Envelope> reply) {
            const bool *has = reply ? reply->result.asBool() : nullptr;
            write(QStringLiteral("start hasShareData: %1").arg(has ? (*has ? "true" : "false") : "?"));
            readFiles(QStringLiteral("start files: "), [this] { write(QStringLiteral("ready")); });
        });
    }

private:
    void readFiles(const QString &prefix, std::function<void()> then = {})
    {
        // An item that is not a string is written as "?". A reply that fails to decode, or has no
        // list, writes the prefix alone. The optional continuation runs after the line is written.
        invoke("getSharedFiles", [this, prefix, then](std::optional<codec::Envelope> reply) {
            QStringList files;
            if (reply && reply->result.asList()) {
                for (const auto &item : *reply->result.asList())
                    files << (item.asString() ? QString::fromStdString(*item.asString()) : QStringLiteral("?"));
            }
            write(prefix + files.join('|'));
            if (then)
                then();
        });
    }

    void invoke(const std::string &method, std::function<void(std::optional<codec::Envelope>)> done)
    {
        const auto bytes = codec::encodeMethodCall({method, codec::Value()});
        host_->messenger->send(QString::fromLatin1(hostapi::kShareChannel),
                               QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())),
                               [done](const QByteArray &reply) {
                                   done(codec::decodeEnvelope(codec::Bytes(reply.begin(), reply.end())));
                               });
    }

    void write(const QString &line)
    {
        // Opens the file again for each line, in append mode. If the variable is unset or the file
        // cannot be opened, the line is dropped silently.
        QFile file(qEnvironmentVariable("QUORVEL_PROBE_LOG"));
        if (!file.open(QIODevice::Append | QIODevice::Text))
            return;
        QTextStream(&file) << line << '\n';
    }

    hostapi::HostContext *host_;
};

// Created by quorvel_app_start and deleted by quorvel_app_stop.
Probe *probe = nullptr;

} // namespace

extern "C" Q_DECL_EXPORT int quorvel_app_start(hostapi::HostContext *host)
{
    probe = new Probe(host);
    return 0;
}

extern "C" Q_DECL_EXPORT void quorvel_app_stop()
{
    delete probe;
    probe = nullptr;
}
