#pragma once
// Setup.ini of the client: section Server, keys IP and Port. Read and written
// back at every connection attempt: a blank value (after trimming) is
// replaced by its default, any other value is written back unchanged,
// surrounding blanks included. Lines the client does not own are kept.
//
// A client whose home is the per-user folder may read a second file while
// that home has no Setup.ini of its own: installed from a package, the
// cafe-wide /etc/bellvoice/Setup.ini, so that one file deployed to every
// machine points all clients at the desk; copied into a folder it cannot
// write to, the Setup.ini placed beside the program. The second file is read
// directly and never written, so it stays the one to edit; when there is
// none either, the client says where it looked instead of quietly using the
// defaults, which never reach a desk on another machine.

#include "common/platform/home.h"

#include <QString>

namespace bv::client {

struct ServerSetting {
    QString ip;      // as stored (defaults applied)
    QString port;    // as stored (defaults applied)
    QString readFrom; // the file the values came from; empty when none existed
    // With a second file set and neither file there: the message that says
    // so (both paths); empty otherwise.
    QString missing;
};

class SetupIni {
public:
    static constexpr const char *kFileName = "Setup.ini";
    static constexpr const char *kDefaultIp = "127.0.0.1";
    static constexpr const char *kDefaultPort = "9000";
    // The cafe-wide file of installed clients.
    static constexpr const char *kCafeFile = "/etc/bellvoice/Setup.ini";

    explicit SetupIni(const QString &path);
    QString path() const { return m_path; }

    // The second file, read while the home has none (see above); empty (the
    // default) when the home is the program's folder or was named with
    // --home.
    void setFallbackFile(const QString &path) { m_fallbackFile = path; }
    QString fallbackFile() const { return m_fallbackFile; }

    // Reads IP and Port (missing keys read as empty), applies the defaults
    // and writes both back to the home's file. False with
    // *error = "无法写入文件：<path>" when it cannot be written; *out is
    // filled either way. Nothing is written when the values come from the
    // second file, or when neither file exists (out->missing says so).
    bool readAndWriteBack(ServerSetting *out, QString *error);

    // Whether the home's file or the second file exists. Without either, the
    // client asks the LAN for the desk before it falls back on the defaults.
    bool anyFile() const;

    // Plain read of one value of the file; empty when missing.
    QString value(const QString &section, const QString &key) const;

private:
    QString m_path;
    QString m_fallbackFile;
};

// The second file described above (the cafe-wide one for an installed
// client, the one beside the program when the home fell back to the
// per-user folder), else empty: what SetupIni::setFallbackFile takes.
QString fallbackSetupFile(const bv::common::platform::HomeChoice &home);

} // namespace bv::client
