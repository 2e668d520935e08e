#include "server/app/phonehost.h"

#include "common/log/problemlog.h"
#include "server/app/deskservices.h"
#include "server/desk/core/callreminder.h"
#include "server/net/servercore.h"

namespace bv::server::app {

PhoneHost::PhoneHost(DeskServices &services, const QString &home)
    : m_store(services.database())
    , m_pins(bv::server::phone::PinStore::pathForHome(home))
    , m_service(services.tables(), services.core(), m_pins)
    , m_settings(m_store, m_pins, [this](const bv::server::desk::PhoneConfig &c, QString *error) {
        return apply(c, error);
    })
{
    // The page may not take the port the desk listens on for its machines.
    m_settings.setDeskPort([&services] { return services.core().serverPort(); });
    // A person removed or given a new PIN is signed out on every phone.
    m_pins.setOnRevoked([this](const QString &name) { m_service.endSessionsOf(name); });
    // An open call announced again sounds on every phone too.
    QObject::connect(&services.reminder(), &bv::server::desk::CallReminder::remind, &m_service,
                     [this](const bv::server::data::CallTable::Call &call) { m_service.remindCall(call.cid); });
    // Many at once: one tone, for the oldest.
    QObject::connect(&services.reminder(), &bv::server::desk::CallReminder::remindMany, &m_service,
                     [this](const QList<bv::server::data::CallTable::Call> &calls) {
                         if (!calls.isEmpty())
                             m_service.remindCall(calls.first().cid);
                     });
}

bool PhoneHost::apply(const bv::server::desk::PhoneConfig &config, QString *error)
{
    if (!config.enabled) {
        m_service.stop();
        bv::common::log::mend(bv::server::desk::kPhoneProblemCause);
        return true;
    }
    if (m_service.start(config.port)) {
        bv::common::log::mend(bv::server::desk::kPhoneProblemCause);
        return true;
    }
    if (error)
        *error = m_service.errorText();
    return false;
}

void PhoneHost::startAsStored()
{
    const bv::server::desk::PhoneConfig config = m_settings.load();
    if (!config.enabled)
        return;
    if (!m_pins.hasPin()) {
        bv::common::log::report(QStringLiteral("手机服务页没有启动：还没有设置 PIN，请在系统设置中设置。"), bv::server::desk::kPhoneProblemCause);
        return;
    }
    QString error;
    if (!apply(config, &error))
        bv::common::log::report(error, bv::server::desk::kPhoneProblemCause);
}

} // namespace bv::server::app
