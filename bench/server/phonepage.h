#pragma once
// The desk's phone page as the benchmark sets it up: switched on in a home
// before the desk starts, then waited for once it runs.

#include <cstdint>
#include <string>

namespace bench {

class DeskProcess;

class PhonePage {
public:
    // The page switched on at `port` and `pin` set for the staff member
    // `name` (UTF-8), as the settings page leaves a home: the switch and the
    // port in SysSet, the PIN in its own file, written by the desk's own
    // code while the desk is down.
    static bool switchOn(const std::string &home, uint16_t port, const std::string &name, const std::string &pin,
                         std::string *error);
    // Until the page serves its PIN page (200 on GET /): it starts after
    // the customers' port listens.
    static bool waitServing(DeskProcess &desk, uint16_t port, int timeoutMs, std::string *error);
    // Signs in with the PIN as a phone does; the session cookie
    // ("bvphone=..."), or empty with *error.
    static std::string signIn(uint16_t port, const std::string &pin, std::string *error);
    // Confirms or refuses an order as the page's button does; the HTTP
    // status, or -1 when no answer came.
    static int settle(uint16_t port, const std::string &cookie, const std::string &sid, bool confirm);
};

} // namespace bench
