#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class QWebSocket;

namespace localbackend {

class Backend;

// The realtime endpoint: the channel protocol of the hosted service
// (phx_join with postgres_changes bindings, heartbeat, access_token,
// phx_leave), answering in the frame form each client speaks (objects for
// vsn 1.0.0, arrays for 2.0.0).
//
// Row changes are captured by SQLite triggers into a change log, whatever
// wrote them (REST, functions, seeding), and published after each request.
// A change reaches a channel only when its binding matches and the row rules
// let the channel's user read the row; channels whose token expires or
// whose session ends are closed.
class RealtimeHub : public QObject {
    Q_OBJECT
public:
    explicit RealtimeHub(Backend &backend);
    ~RealtimeHub() override;

    void accept(QWebSocket *socket);
    // Publishes what the change log holds, on the next turn of the loop.
    void scheduleFlush();
    void flush();
    void reset();

    // Test controls.
    enum class JoinMode { Accept, Refuse, Delay, Mismatch };
    void setJoinMode(JoinMode mode, int delayMs, const QString &reason, int times);
    void dropAll();
    // Delivers a record as it is given (malformed ones too), to channels whose
    // bindings and row rules allow it.
    int push(const QString &table, const QString &type, const QJsonObject &record, const QJsonObject &oldRecord);
    // Sends phx_close, or a system error followed by phx_close, to every joined channel.
    int closeChannels(bool withSystemError, const QString &message);
    QJsonArray describe() const;
    int heartbeatTimeoutSeconds = 60;

private:
    struct Binding {
        int id = 0;
        QJsonObject echo;  // the binding as the client sent it, with the id added
        QString event;
        QString table;
        QString filterColumn;
        QString filterValue;
        bool hasFilter = false;
    };
    struct Channel {
        QString topic;
        QString joinRef;
        QList<Binding> bindings;
        QString token;
        QString userId;     // empty: anonymous, sees nothing
        QString sessionId;
        qint64 expires = 0;
    };
    struct Connection {
        QWebSocket *socket = nullptr;
        bool arrayFrames = false;
        qint64 lastHeard = 0;
        QList<Channel> channels;
    };

    void onMessage(Connection *c, const QString &text);
    void join(Connection *c, const QString &topic, const QString &joinRef, const QString &ref, const QJsonObject &payload);
    void send(Connection *c, const QString &topic, const QString &event, const QJsonValue &payload,
              const QJsonValue &ref, const QJsonValue &joinRef);
    void reply(Connection *c, const QString &topic, const QString &ref, const QString &joinRef, const QString &status,
               const QJsonObject &response);
    void closeChannel(Connection *c, qsizetype index, const QString &systemError);
    // Why a token may not hold a channel; empty when it may.
    QString checkToken(const QString &token, Channel &channel) const;
    bool mayRead(const Channel &channel, const QString &table, const QJsonObject &row) const;
    int deliver(const QString &table, const QString &type, const QJsonObject &record, const QJsonObject &oldRecord);
    void sweep();
    Connection *find(QWebSocket *socket);
    void installCapture();

    Backend &b_;
    std::vector<std::unique_ptr<Connection>> connections_;
    qint64 lastChange_ = 0;
    bool flushQueued_ = false;
    int nextBindingId_ = 31339675;
    JoinMode joinMode_ = JoinMode::Accept;
    int joinDelayMs_ = 0;
    QString refuseReason_;
    int joinModeTimes_ = -1;
    QTimer sweeper_;
};

} // namespace localbackend
