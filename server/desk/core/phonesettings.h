#pragma once
// The rules of the settings group "手机服务页": whether the staff's phone
// page is served, on which port, and its PIN. The switch and the port are
// stored in SysSet; the PIN never is (any customer machine may query the
// database): it goes to a keeper outside the database, which the program
// provides. Saving checks everything first, so a bad PIN or port changes
// nothing.

#include "server/desk/core/settingsactions.h"

#include <QString>

#include <functional>

namespace bv::server::desk {

inline const QString kKeyPhoneEnabled = QStringLiteral("启用手机服务页");
inline const QString kKeyPhonePort = QStringLiteral("手机服务页端口");
inline const QString kDefaultPhoneEnabled = QStringLiteral("0");
inline const QString kDefaultPhonePort = QStringLiteral("9080");
constexpr int kMinPinDigits = 4;
constexpr int kMaxPinDigits = 8;

// 4 to 8 ASCII digits, nothing else (no blanks).
bool isPhonePinText(const QString &text);

// Where the PIN is kept (outside the database).
class PhonePinKeeper {
public:
    virtual ~PhonePinKeeper() = default;
    virtual bool hasPin() const = 0;
    // False, with the reason in Chinese, when it could not be stored.
    virtual bool setPin(const QString &pin, QString *error) = 0;
};

struct PhoneConfig {
    bool enabled = false;
    quint16 port = 9080;
};

class PhoneSettings {
public:
    // Starts the page on the port (again, when it runs elsewhere) or stops
    // it. False, with the desk's text in *error, when the port cannot be
    // opened.
    using Apply = std::function<bool(const PhoneConfig &config, QString *error)>;

    PhoneSettings(SysSetStore &store, PhonePinKeeper &pins, Apply apply = {});
    void setApply(Apply apply) { m_apply = std::move(apply); }

    // The stored switch and port; a stored port that is not one is
    // reported in the problem log and the default is used.
    PhoneConfig load() const;
    bool hasPin() const { return m_pins.hasPin(); }

    // "保存" of the group: the switch, the port text and a new PIN (empty:
    // keep the one stored). Checks all, stores the PIN, the switch and the
    // port, then starts or stops the page. Every outcome is told through
    // the message boxes; a port that cannot be opened also goes to the
    // problem log. True when everything was stored and applied.
    bool save(bool enabled, const QString &portText, const QString &pinText);

private:
    SysSetStore &m_store;
    PhonePinKeeper &m_pins;
    Apply m_apply;
};

} // namespace bv::server::desk
