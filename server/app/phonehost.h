#pragma once
// The staff's phone page as the desk program runs it: the PIN file under
// <home>/Data/, the service over the program's data sets and network core,
// and the settings group's rules, which start, move or stop the service.
// Owned by the program beside its services; built only with the phone page.

#include "server/desk/core/phonesettings.h"
#include "server/desk/core/settingsactions.h"
#include "server/phone/phoneservice.h"
#include "server/phone/pinstore.h"

#include <QString>

namespace bv::server::app {

class DeskServices;

class PhoneHost {
public:
    PhoneHost(DeskServices &services, const QString &home);

    bv::server::desk::PhoneSettings &settings() { return m_settings; }
    bv::server::phone::PhoneService &service() { return m_service; }

    // At start-up: serves the page when the settings say so. A port that
    // cannot be opened goes to the problem log; the desk goes on.
    void startAsStored();

private:
    bool apply(const bv::server::desk::PhoneConfig &config, QString *error);

    bv::server::desk::DatabaseSysSetStore m_store;
    bv::server::phone::PinStore m_pins;
    bv::server::phone::PhoneService m_service;
    bv::server::desk::PhoneSettings m_settings;
};

} // namespace bv::server::app
