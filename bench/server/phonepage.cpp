/*
 * Sets up, probes and uses the desk's phone page over loopback HTTP. switchOn() writes settings
 * and PIN into a home, waitServing() repeats GET / until it is answered with 200, and signIn()
 * returns the cookie that settle() sends along. Each request has a connection of its own; signIn()
 * and settle() share exchange() for reading the answer. Nothing is kept between calls, so the
 * caller carries the port and the cookie.
 */
#include "phonepage.h"

#include "deskprocess.h"
#include "lineclient.h"

#include "server/data/database.h"
#include "server/desk/core/phonesettings.h"
#include "server/phone/pinstore.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAnswerMs = 30000; // one answer from a running desk on a busy machine

} // namespace

bool PhonePage::switchOn(const std::string &home, uint16_t port, const std::string &name, const std::string &pin,
                         std::string *error)
{
    namespace desk = bv::server::desk;
    const QString homeDir = QString::fromStdString(home);
    // An exception while opening or saving becomes *error and false, and the PIN is then left
    // alone.
    try {
        auto db = bv::server::data::Database::openHome(homeDir);
        db->saveSysSet(desk::kKeyPhoneEnabled, QStringLiteral("1"));
        db->saveSysSet(desk::kKeyPhonePort, QString::number(port));
    } catch (const std::exception &e) {
        *error = std::string("the phone page's settings: ") + e.what();
        return false;
    }
    bv::server::phone::PinStore pins(bv::server::phone::PinStore::pathForHome(homeDir));
    QString why;
    // If the PIN is refused, the two settings saved above stay in the home.
    if (!pins.setStaffPin(QString::fromStdString(name), QString::fromStdString(pin), &why)) {
        *error = "the staff PIN: " + why.toStdString();
        return false;
    }
    return true;
}

bool PhonePage::waitServing(DeskProcess &desk, uint16_t port, int timeoutMs, std::string *error)
{
    const std::string ask = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Holds the latest reason for the final message: a status line other than 200, or a connect
    // error.
    std::string last = "no answer";
    while (Clock::now() < deadline) {
        LineClient c;
        std::string_view status;
        std::string why;
        if (c.connectTo(port, {}, kAnswerMs, &why) && c.request(ask, &status, kAnswerMs)) {
            // The 13 characters include the blank after the code, so the whole code is compared.
            if (status.substr(0, 13) == "HTTP/1.1 200 ")
                return true;
            // status points into the buffer of c, which ends with this round, so the text has to
            // be copied.
            last.assign(status);
        } else if (!why.empty()) {
            last = why;
        }
        // Asked after each failed try, so that a desk that has ended is reported without waiting
        // for the deadline.
        if (!desk.running()) {
            *error = "the desk ended\n" + desk.diagnostics();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    *error = "the phone page did not serve its PIN page on port " + std::to_string(port) + " (" + last + ")\n"
        + desk.diagnostics();
    return false;
}

namespace {

// Sends one request on a new connection and reads the status line and the
// head; the status, or -1. *cookie gets the session cookie if one is set.
int exchange(uint16_t port, const std::string &request, std::string *cookie)
{
    LineClient c;
    std::string why;
    std::string_view line;
    // "HTTP/1.1 " takes 9 characters and the code the next 3, hence at least 12.
    if (!c.connectTo(port, {}, kAnswerMs, &why) || !c.request(request, &line, kAnswerMs)
        || line.substr(0, 9) != "HTTP/1.1 " || line.size() < 12)
        return -1;
    // "HTTP/1.1 303 See Other" gives 303. atoi() needs a terminated string, which a view does not
    // promise, so the digits are copied.
    const int status = std::atoi(std::string(line.substr(9, 3)).c_str());
    const std::string_view setCookie = "Set-Cookie: bvphone=";
    // The empty line ends the head; the body is left unread. A time-out here also ends the loop,
    // and the status already read still counts.
    while (c.readLine(&line, kAnswerMs) && !line.empty()) {
        if (cookie && line.substr(0, setCookie.size()) == setCookie) {
            // "Set-Cookie: " is 12 characters long, so the name stays in the value: "bvphone=abc;
            // Path=/" gives "bvphone=abc". Without a ';' the whole rest is taken.
            const std::string_view value = line.substr(12);
            *cookie = std::string(value.substr(0, value.find(';')));
        }
    }
    return status;
}

} // namespace

std::string PhonePage::signIn(uint16_t port, const std::string &pin, std::string *error)
{
    const std::string body = "pin=" + pin;
    const std::string request = "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
    std::string cookie;
    const int status = exchange(port, request, &cookie);
    // Success takes both a 303 and a cookie. A 303 without one sets *error and returns the empty
    // cookie, so the caller can test for empty.
    if (status != 303 || cookie.empty())
        *error = "the phone page's log-in answered " + std::to_string(status) + (cookie.empty() ? " without a session" : "");
    return status == 303 ? cookie : std::string();
}

int PhonePage::settle(uint16_t port, const std::string &cookie, const std::string &sid, bool confirm)
{
    // sid goes into the path as it is, and cookie must be in the "bvphone=..." form that signIn()
    // returns.
    const std::string request = "POST /api/orders/" + sid + (confirm ? "/confirm" : "/refuse")
        + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nCookie: " + cookie
        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    return exchange(port, request, nullptr);
}

} // namespace bench
