#pragma once
// The rules of the settings group "手机服务页": whether the staff's phone
// page is served, on which port, and its PIN. The switch and the port are
// stored in SysSet; the PIN never is (any customer machine may query the
// database): it goes to a keeper outside the database, which the program
// provides. Saving checks everything first, so a bad PIN or port changes
// nothing.

#include "server/desk/core/settingsactions.h"

#include <QList>
#include <QString>

#include <functional>

namespace bv::server::desk {

using bv::server::data::kKeyPhoneEnabled;
using bv::server::data::kKeyPhonePort;
inline const QString kDefaultPhoneEnabled = QStringLiteral("0");
inline const QString kDefaultPhonePort = QStringLiteral("9080");
// The cause the page's problems stand under on the status line until the
// page runs on a good port or is switched off.
inline const QString kPhoneProblemCause = QStringLiteral("手机服务页");
constexpr int kMinPinDigits = 4;
constexpr int kMinNewPinDigits = 6;
constexpr int kMaxPinDigits = 8;
constexpr int kMaxStaffNameChars = 16;

// 4 to 8 ASCII digits, nothing else (no blanks): a PIN that may sign in
// (one kept from before may be shorter than a new one).
bool isPhonePinText(const QString &text);
// 6 to 8 ASCII digits: a PIN that may be set now.
bool isNewPhonePinText(const QString &text);
// A staff member's name: 1 to 16 characters once trimmed, no control
// characters.
bool isStaffNameText(const QString &text);
QString staffNameRule();

struct StaffPin {
    QString name;
    int digits = 0;   // 0: a PIN kept from before, its length unknown
};

// Where the staff's PINs are kept (outside the database).
class PhonePinKeeper {
public:
    virtual ~PhonePinKeeper() = default;
    virtual bool hasPin() const = 0;
    virtual QList<StaffPin> staff() const = 0;
    // False, with the reason in Chinese, when it could not be stored.
    virtual bool setStaffPin(const QString &name, const QString &pin, QString *error) = 0;
    virtual bool removeStaff(const QString &name, QString *error) = 0;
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

    // The desk's own port, which the page may not take.
    void setDeskPort(std::function<quint16()> deskPort) { m_deskPort = std::move(deskPort); }

    // "保存" of the group: the switch and the port text, and when a PIN is
    // typed, that PIN for the staff member named (added, or given a new
    // one). Checks all, starts or stops the page as asked, and only when
    // that worked stores the PIN, the switch and the port: a refused
    // setting stores nothing and the page runs as before. Every outcome is
    // told through the message boxes; a port that cannot be opened also
    // goes to the problem log. True when everything was stored and applied.
    bool save(bool enabled, const QString &portText, const QString &nameText, const QString &pinText);
    // "删除员工": after the question, the person's PIN goes and their phones
    // are signed out.
    bool removeStaff(const QString &name);
    QList<StaffPin> staff() const { return m_pins.staff(); }
    // The line the group shows under its fields: who may sign in, and a
    // reminder where a PIN kept from before may be short.
    QString staffText() const;

private:
    SysSetStore &m_store;
    PhonePinKeeper &m_pins;
    Apply m_apply;
    std::function<quint16()> m_deskPort;
};

} // namespace bv::server::desk
