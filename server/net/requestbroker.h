#pragma once
// Dispatches request lines to the request handler registered for their
// function code. Codes are trimmed and compared without regard to case; an
// empty or unknown code gets 401 with the code as received and
// "Unknown request".

#include <QByteArray>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>

namespace bv::server::net {

struct RequestReply {
    int status = 0;
    QByteArray block; // a whole record block
    QByteArray line() const; // status, space, block, CR LF
};

// Who sent a request.
struct RequestContext {
    QString peerAddress;
};

// A request handler: one fresh instance per request, alive until its reply
// is built.
class ServerObject {
public:
    virtual ~ServerObject() = default;
    virtual RequestReply execute(const QByteArray &requestBlock, const RequestContext &context) = 0;
};

class RequestBroker {
public:
    using Factory = std::function<std::unique_ptr<ServerObject>()>;

    // Registers the handler of a function code (stored in upper case).
    void addServerObject(const QByteArray &functionCode, Factory factory);
    bool handles(const QByteArray &functionCode) const;

    // Answers one request line (without CR LF).
    RequestReply dispatch(const QByteArray &requestLine, const RequestContext &context = {}) const;

    static QByteArray normalise(const QByteArray &functionCode);

private:
    QMap<QByteArray, Factory> m_objects;
};

} // namespace bv::server::net
