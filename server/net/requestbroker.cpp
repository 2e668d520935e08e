/*
 * Maps function codes to factories and turns a request line into a reply: dispatch() parses the
 * line, finds the factory, and runs a new handler on the request's block. Registration and lookup
 * both go through normalise(), so " abc " and "ABC" meet at one entry.
 */
#include "server/net/requestbroker.h"

#include "common/protocol/protocol.h"

namespace bv::server::net {

QByteArray RequestReply::line() const
{
    return common::proto::encodeReply(status, block);
}

QByteArray RequestBroker::normalise(const QByteArray &functionCode)
{
    return functionCode.trimmed().toUpper();
}

void RequestBroker::addServerObject(const QByteArray &functionCode, Factory factory)
{
    // Registering a code again replaces its earlier factory.
    m_objects.insert(normalise(functionCode), std::move(factory));
}

bool RequestBroker::handles(const QByteArray &functionCode) const
{
    const QByteArray code = normalise(functionCode);
    return !code.isEmpty() && m_objects.contains(code);
}

RequestReply RequestBroker::dispatch(const QByteArray &requestLine, const RequestContext &context) const
{
    const common::proto::Request req = common::proto::parseRequest(requestLine);
    const QByteArray code = normalise(req.function);
    // An empty code skips the lookup and takes the 401 path.
    auto it = code.isEmpty() ? m_objects.cend() : m_objects.constFind(code);
    if (it == m_objects.cend()) {
        return {401, common::proto::encodeBlock({common::proto::Record{req.function, QByteArrayLiteral("Unknown request")}})};
    }
    std::unique_ptr<ServerObject> object = it.value()();
    return object->execute(req.block, context);
}

} // namespace bv::server::net
