#include "server/net/requestbroker.h"

#include "common/protocol/protocol.h"

namespace bv::net {

QByteArray TReply::line() const
{
    return proto::encodeReply(status, block);
}

QByteArray TRequestBroker::normalise(const QByteArray &functionCode)
{
    return functionCode.trimmed().toUpper();
}

void TRequestBroker::addServerObject(const QByteArray &functionCode, Factory factory)
{
    m_objects.insert(normalise(functionCode), std::move(factory));
}

bool TRequestBroker::handles(const QByteArray &functionCode) const
{
    const QByteArray code = normalise(functionCode);
    return !code.isEmpty() && m_objects.contains(code);
}

TReply TRequestBroker::dispatch(const QByteArray &requestLine, const TRequestContext &context) const
{
    const proto::Request req = proto::parseRequest(requestLine);
    const QByteArray code = normalise(req.function);
    auto it = code.isEmpty() ? m_objects.cend() : m_objects.constFind(code);
    if (it == m_objects.cend()) {
        return {401, proto::encodeBlock({proto::Record{req.function, QByteArrayLiteral("Unknown request")}})};
    }
    std::unique_ptr<TServerObject> object = it.value()();
    return object->execute(req.block, context);
}

} // namespace bv::net
