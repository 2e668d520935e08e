/*
 * Checks, applies and stores the settings of the staff's phone page, and manages the staff who may
 * sign in to it. save() runs in a fixed order: the input is checked, the running page is switched
 * through m_apply, then the PIN goes to the keeper and the switch and port go to SysSet. The page
 * comes before the storing because opening a port can fail. When a later step fails, the page is
 * put back to the configuration that load() gave beforehand. removeStaff() and staffText() work
 * through the keeper alone.
 */
#include "server/desk/core/phonesettings.h"

#include "common/log/problemlog.h"
#include "common/ui/messages.h"
#include "server/data/database.h"

#include <algorithm>

namespace bv::server::desk {

bool isPhonePinText(const QString &text)
{
    if (text.size() < kMinPinDigits || text.size() > kMaxPinDigits)
        return false;
    // Compared with '0' to '9' rather than by QChar::isDigit(), which also accepts digits of other
    // scripts, such as the full-width "１".
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool isNewPhonePinText(const QString &text)
{
    // "12345" passes isPhonePinText(), so it may still sign in, but with 5 digits it is too short
    // to be set now.
    return text.size() >= kMinNewPinDigits && isPhonePinText(text);
}

bool isStaffNameText(const QString &text)
{
    const QString name = text.trimmed();
    // The text must come in already trimmed: "张三 " is refused because it differs from its trimmed
    // form. save() trims the name before it asks.
    if (name.isEmpty() || name.size() > kMaxStaffNameChars || name != text)
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString staffNameRule()
{
    return QStringLiteral("员工姓名必须是 1 到 %1 个字，不能是空白").arg(kMaxStaffNameChars);
}

// The store and the keeper are held by reference and must outlive this object. An empty apply is
// allowed: save() then only checks and stores.
PhoneSettings::PhoneSettings(SysSetStore &store, PhonePinKeeper &pins, Apply apply)
    : m_store(store), m_pins(pins), m_apply(std::move(apply))
{
}

PhoneConfig PhoneSettings::load() const
{
    PhoneConfig c;
    c.enabled = switchChecked(m_store.loadSysSet(kKeyPhoneEnabled), kDefaultPhoneEnabled);
    const QString port = m_store.loadSysSet(kKeyPhonePort);
    // A missing or blank port is the plain unset case and gives the default silently; other text
    // that is not a port is reported as well.
    if (port.trimmed().isEmpty()) {
        c.port = kDefaultPhonePort.toUShort();
    } else if (isPortText(port)) {
        c.port = port.trimmed().toUShort();
    } else {
        bv::common::log::report(QStringLiteral("数据库中保存的%1“%2”不是%3到%4之间的整数，已改用默认值%5")
                                    .arg(kKeyPhonePort, port.left(20), QString::number(kMinPort),
                                         QString::number(kMaxPort), kDefaultPhonePort));
        c.port = kDefaultPhonePort.toUShort();
    }
    return c;
}

bool PhoneSettings::save(bool enabled, const QString &portText, const QString &nameText, const QString &pinText)
{
    auto &boxes = bv::common::ui::messages();
    if (isBlankText(portText)) {
        boxes.error(QStringLiteral("手机服务页端口不能为空！"));
        return false;
    }
    if (!isPortText(portText)) {
        boxes.error(QStringLiteral("手机服务页端口必须是%1到%2之间的整数！").arg(kMinPort).arg(kMaxPort));
        return false;
    }
    const quint16 port = portText.trimmed().toUShort();
    // The numbers are compared, not the texts, so " 09080" still collides with a desk port of
    // 9080.
    if (m_deskPort && port == m_deskPort()) {
        boxes.error(QStringLiteral("手机服务页端口不能与服务端端口 %1 相同！").arg(port));
        return false;
    }
    const QString name = nameText.trimmed();
    // A PIN needs a valid name and a name needs a PIN; with both empty only the switch and the
    // port are saved.
    if (!pinText.isEmpty()) {
        if (!isNewPhonePinText(pinText)) {
            boxes.error(QStringLiteral("新的 PIN 必须是 %1 到 %2 位数字！").arg(kMinNewPinDigits).arg(kMaxPinDigits));
            return false;
        }
        if (!isStaffNameText(name)) {
            boxes.error(staffNameRule() + QStringLiteral("！"));
            return false;
        }
    } else if (!name.isEmpty()) {
        boxes.error(QStringLiteral("请为%1输入新的 PIN。").arg(name));
        return false;
    }
    // The page is not switched on while nobody could sign in: either the keeper has a PIN already
    // or one is typed now.
    if (enabled && pinText.isEmpty() && !m_pins.hasPin()) {
        boxes.error(QStringLiteral("请先填写员工姓名并设置 %1 到 %2 位数字的 PIN。").arg(kMinNewPinDigits).arg(kMaxPinDigits));
        return false;
    }

    // Read before anything is applied or stored, since undoing needs the old values.
    const PhoneConfig before = load();
    PhoneConfig config;
    config.enabled = enabled;
    config.port = port;
    QString error;
    if (m_apply && !m_apply(config, &error)) {
        // The page runs as before, and nothing is stored.
        QString ignored;
        m_apply(before, &ignored);
        bv::common::log::report(error, kPhoneProblemCause);
        boxes.error(error);
        return false;
    }
    // For failures after the page has taken the new configuration; its own error text is dropped
    // so that the first cause is the one shown.
    const auto undo = [&] {
        QString ignored;
        if (m_apply)
            m_apply(before, &ignored);
    };
    if (!pinText.isEmpty()) {
        QString why;
        if (!m_pins.setStaffPin(name, pinText, &why)) {
            undo();
            boxes.error(QStringLiteral("保存 PIN 失败：") + why);
            return false;
        }
    }
    try {
        m_store.saveSysSet(kKeyPhoneEnabled, enabled ? QStringLiteral("1") : QStringLiteral("0"));
        // Written from the number, so a typed "09080" is stored as "9080".
        m_store.saveSysSet(kKeyPhonePort, QString::number(config.port));
    } catch (const bv::server::data::DbError &e) {
        undo();
        boxes.error(QStringLiteral("保存设置失败：") + e.deskText());
        return false;
    }
    boxes.info(enabled ? QStringLiteral("手机服务页设置已保存，服务已在端口 %1 上启动。").arg(config.port)
                       : QStringLiteral("手机服务页设置已保存，服务已关闭。"));
    return true;
}

bool PhoneSettings::removeStaff(const QString &nameText)
{
    auto &boxes = bv::common::ui::messages();
    const QString name = nameText.trimmed();
    if (name.isEmpty()) {
        boxes.error(QStringLiteral("请先填写要删除的员工姓名。"));
        return false;
    }
    const QList<StaffPin> list = m_pins.staff();
    // The name must match exactly. This is checked before the question, so the desk is never asked
    // about somebody who is not listed.
    if (std::none_of(list.begin(), list.end(), [&](const StaffPin &s) { return s.name == name; })) {
        boxes.error(QStringLiteral("没有名为“%1”的员工。").arg(name));
        return false;
    }
    if (!boxes.question(QStringLiteral("是否删除员工“%1”？他（她）手机上的登录会立即失效。").arg(name)))
        return false;
    QString why;
    if (!m_pins.removeStaff(name, &why)) {
        boxes.error(QStringLiteral("删除员工失败：") + why);
        return false;
    }
    // hasPin() is asked after the removal, so it tells whether anybody is left. The page's switch
    // stays as it was.
    boxes.info(m_pins.hasPin() ? QStringLiteral("员工“%1”已删除。").arg(name)
                               : QStringLiteral("员工“%1”已删除。现在没有人能登录手机服务页。").arg(name));
    return true;
}

QString PhoneSettings::staffText() const
{
    const QList<StaffPin> list = m_pins.staff();
    if (list.isEmpty())
        return QStringLiteral("还没有员工：填写姓名和 %1 到 %2 位数字的 PIN 后保存。").arg(kMinNewPinDigits).arg(kMaxPinDigits);
    QStringList names;
    bool shortKept = false;
    for (const StaffPin &s : list) {
        names << s.name;
        // A length of 0 means unknown and counts as short too, so digits of 0 or 4 bring up the
        // reminder and 6 does not.
        shortKept = shortKept || (s.digits < kMinNewPinDigits);
    }
    QString text = QStringLiteral("员工：") + names.join(QStringLiteral("、"));
    if (shortKept)
        text += QStringLiteral("（以前设置的少于 %1 位的 PIN 仍可使用，更换时需 %1 到 %2 位）")
                    .arg(kMinNewPinDigits)
                    .arg(kMaxPinDigits);
    return text;
}

} // namespace bv::server::desk
