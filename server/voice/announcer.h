#pragma once

#include <QString>

namespace bv::server::voice {

// A request to speak: the staff calls of the machines in hostList (kind
// "CWG" or "CFWY"), a desk page's call, or a sound file. Starting one
// returns at once; the requests play one at a time in the order made.
class Announcer {
public:
    virtual ~Announcer() = default;
    virtual void announce(const QString &hostList, const QString &kind, const QString &soundFile) = 0;
};

} // namespace bv::server::voice
