#pragma once
// The named voice clips announcements are made of. The clip set is built
// into the program; a WAVE file of the same name in <home>/Voice/ takes the
// place of a built-in clip, so a cafe can record its own voice. Names match
// without regard to case ("cA" finds CA.wav, a cafe's ca.WAV as well).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace bv::server::voice {

class ClipStore {
public:
    // homeDir empty: built-in clips only.
    explicit ClipStore(const QString &homeDir = {});

    // The WAVE bytes of a clip; empty when there is no clip of that name.
    // Thread-safe; the folder of the cafe's own clips is looked at on every
    // call, so a file placed there is used from the next announcement on.
    QByteArray clip(const QString &name) const;
    bool contains(const QString &name) const { return !clip(name).isEmpty(); }

    QString overrideDir() const { return m_overrideDir; }

    // Names of the built-in clips, upper case ("GZRY", "C0", "CA", ...).
    static QStringList builtinNames();
    // Largest own clip read (a bigger file is taken as no clip).
    static constexpr qint64 kMaxOwnClipBytes = 32 * 1024 * 1024;

private:
    QByteArray ownClip(const QString &lowerName) const;
    QString m_overrideDir;
};

} // namespace bv::server::voice
