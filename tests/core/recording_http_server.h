// A peer for services outside the backend (the crash-report inbox): records
// each HTTP request it receives and answers 200 with an empty JSON object.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

namespace coretest {

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

class RecordingHttpServer : public QTcpServer {
    Q_OBJECT
public:
    RecordingHttpServer();
    quint16 port() const { return serverPort(); }
    QList<RecordedRequest> requests;

signals:
    void recorded();
};

} // namespace coretest
