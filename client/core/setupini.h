#pragma once
// Setup.ini of the client: section Server, keys IP and Port. Read and written
// back at every connection attempt: a blank value (after trimming) is
// replaced by its default, any other value is written back unchanged,
// surrounding blanks included. Lines the client does not own are kept.

#include <QString>

namespace bv::client {

struct ServerSetting {
    QString ip;    // as stored (defaults applied)
    QString port;  // as stored (defaults applied)
};

class TSetupIni {
public:
    static constexpr const char *kFileName = "Setup.ini";
    static constexpr const char *kDefaultIp = "127.0.0.1";
    static constexpr const char *kDefaultPort = "9000";

    explicit TSetupIni(const QString &path);
    QString path() const { return m_path; }

    // Reads IP and Port (missing keys read as empty), applies the defaults
    // and writes both back. False with *error = "Unable to write to <path>"
    // when the file cannot be written; *out is filled either way.
    bool readAndWriteBack(ServerSetting *out, QString *error);

    // Plain read of one value of the file; empty when missing.
    QString value(const QString &section, const QString &key) const;

private:
    QString m_path;
};

} // namespace bv::client
