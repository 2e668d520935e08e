#pragma once
// The named voice clips announcements are made of. The clip set is built
// into the program and, for an installed program, also lies in the installed
// share folder (<prefix>/share/bellvoice/voice), where the package keeps it
// and an administrator may replace clips for every user of the machine. A
// WAVE file of the same name in <home>/Voice/ comes first, so a cafe can
// record its own voice; then the share folder's; then the built-in one.
// Names match without regard to case ("cA" finds CA.wav, a cafe's ca.WAV as
// well).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace bv::server::voice {

class ClipStore {
public:
    // homeDir empty: no cafe's own clips; shareDir empty: not installed.
    explicit ClipStore(const QString &homeDir = {}, const QString &shareDir = {});

    // The WAVE bytes of a clip; empty when there is no clip of that name.
    // Thread-safe; the folder of the cafe's own clips is looked at on every
    // call, so a file placed there is used from the next announcement on.
    QByteArray clip(const QString &name) const;
    bool contains(const QString &name) const { return !clip(name).isEmpty(); }

    QString overrideDir() const { return m_overrideDir; }
    QString installedDir() const { return m_installedDir; }

    // Names of the built-in clips, upper case ("GZRY", "C0", "CA", ...).
    static QStringList builtinNames();
    // Largest own clip read (a bigger file is taken as no clip).
    static constexpr qint64 kMaxOwnClipBytes = 32 * 1024 * 1024;

private:
    static QByteArray clipInFolder(const QString &folder, const QString &lowerName);
    QString m_overrideDir;
    QString m_installedDir;
};

} // namespace bv::server::voice
