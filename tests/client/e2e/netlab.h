#pragma once
// A LAN of the test's own, made of Linux network namespaces: the test
// process moves into a network of its own at start (the customer machine's
// side), with a bridge "br0" holding 10.77.0.1/24 and 10.77.0.2/24; each
// further machine is one more namespace joined to the bridge by a veth pair,
// at 10.77.0.<10 + n>/24. Sockets belong to the namespace the thread was in
// when they were made, so `inside()` runs a piece of code (making a desk's
// sockets, for one) in a machine's network and comes back; the event loop
// then serves every machine's sockets from the one thread. Made with the
// system's `ip` program; needs the rights to make namespaces (root).

#include <QString>

#include <functional>

namespace bv::test {

class NetLab {
public:
    // Before any thread exists: the process leaves the machine's network
    // for a LAN of its own. Empty on success, else why not.
    static QString enter();
    // The reason enter() failed, or "" once it worked.
    static QString unavailable();

    // Adds machine n (1, 2, ...) at machineAddress(n); false, with the
    // output of `ip` in *error, when it cannot be made.
    static bool addMachine(int n, QString *error = nullptr);
    static QString machineAddress(int n) { return QStringLiteral("10.77.0.%1").arg(10 + n); }
    // The customer side's addresses on the LAN.
    static QString clientAddress() { return QStringLiteral("10.77.0.1"); }
    static QString secondClientAddress() { return QStringLiteral("10.77.0.2"); }
    static QString broadcastAddress() { return QStringLiteral("10.77.0.255"); }

    // Runs f in machine n's network (0: the customer side's).
    static void inside(int n, const std::function<void()> &f);
    // Removes the machines (their namespaces go with their last socket).
    static void removeMachines();
};

} // namespace bv::test
