#pragma once
// A program's home folder: where its INI file and Data/ live.
//
// `--home DIR` (or `--home=DIR`) names it; the folder is created when
// missing. Without it:
// - a program installed into a system's tree (its folder is the `bin` of a
//   prefix that has a `share` beside it: /usr/bin, /usr/local/bin, an
//   unpacked package) keeps its home in the per-user data folder, since a
//   system's program folder holds programs only, whoever may write there;
// - otherwise the program's own folder is the home (a build folder, a copy
//   on a desk's D: drive), unless that folder is not writable: then the
//   per-user data folder takes its place.
// The per-user folder has an ASCII name (~/.local/share/BellVoice/Server,
// %APPDATA%\BellVoice\Client) so that every tool and every locale can reach
// it. Earlier versions kept it under the program's display name; such a
// folder is moved to the new place once, so nothing stored is left behind.
// Both programs use it.

#include <QString>
#include <QStringList>
#include <functional>

namespace bv::common::platform {

struct HomeChoice {
    QString dir;          // absolute path, without a trailing separator
    QString programDir;   // the program's folder, the same way
    bool fromOption = false;
    bool installed = false; // the program runs from a system's tree (see above)
    bool fellBack = false; // the program's folder was not writable
    QString movedFrom;    // the earlier per-user folder moved to dir, if any
    QString error;        // non-empty when the named folder could not be made
};

// Where a home may be when no option names one.
struct HomePlaces {
    QString programDir;
    QString userDir;       // the per-user folder (userHomeDir)
    QString legacyUserDir; // where earlier versions kept it; empty: none
};

// The places of the running program ("Server", "Client"): its folder, the
// per-user folder, and the application-data folder earlier versions used,
// which Qt names after the application name set before the call.
HomePlaces homePlaces(const QString &part);

// True when a file can be created in dir: it tries.
bool isWritableDir(const QString &dir);

// Whether a folder can hold the program's files. The real check is
// isWritableDir; tests pass their own where the rights of the user running
// them (root) would not stop a write.
using WritableCheck = std::function<bool(const QString &dir)>;

// args: the command line without the program name.
HomeChoice resolveHome(const QStringList &args, const HomePlaces &places,
                       const WritableCheck &writable = isWritableDir);

// The value of `--home`, or an empty text when the option is absent.
QString homeOption(const QStringList &args);

// The name of a program's one-instance guard (SingleInstance): `base`
// itself without `--home`, so the guard stays machine-wide (and a running
// program of an earlier version, which holds that name, is still seen);
// with `--home`, `base` and a short digest of the home's full path, so
// programs of different homes run side by side (a demonstration) while a
// second one of the same home is refused.
QString instanceName(const QString &base, const QStringList &args);

// The per-user home of a program part ("Server", "Client"):
// <user data folder>/BellVoice/<part>.
QString userHomeDir(const QString &part);

// The installed tree's share folder of BellVoice (<prefix>/share/bellvoice)
// when programDir is the `bin` of an installed tree, else empty.
QString installedShareDir(const QString &programDir);

} // namespace bv::common::platform
