#pragma once
// A program's home folder: where its INI file and Data/ live.
//
// `--home DIR` (or `--home=DIR`) names it; the folder is created when
// missing. Without it the program's own folder is the home, unless that
// folder is not writable (installed under /usr, say): then the per-user
// application-data folder takes its place. Both programs use it.

#include <QString>
#include <QStringList>
#include <functional>

namespace bv::common::platform {

struct HomeChoice {
    QString dir;          // absolute path, without a trailing separator
    QString programDir;   // the program's folder, the same way
    bool fromOption = false;
    bool fellBack = false; // the program's folder was not writable
    QString error;        // non-empty when the named folder could not be made
};

// True when a file can be created in dir: it tries.
bool isWritableDir(const QString &dir);

// Whether a folder can hold the program's files. The real check is
// isWritableDir; tests pass their own where the rights of the user running
// them (root) would not stop a write.
using WritableCheck = std::function<bool(const QString &dir)>;

// args: the command line without the program name.
HomeChoice resolveHome(const QStringList &args, const QString &programDir, const QString &fallbackDir,
                       const WritableCheck &writable = isWritableDir);

// The value of `--home`, or an empty text when the option is absent.
QString homeOption(const QStringList &args);

} // namespace bv::common::platform
