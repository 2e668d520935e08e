#include "server/desk/core/phonesettings.h"

#include "common/log/problemlog.h"
#include "common/ui/messages.h"
#include "server/data/database.h"

namespace bv::server::desk {

bool isPhonePinText(const QString &text)
{
    if (text.size() < kMinPinDigits || text.size() > kMaxPinDigits)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

PhoneSettings::PhoneSettings(SysSetStore &store, PhonePinKeeper &pins, Apply apply)
    : m_store(store), m_pins(pins), m_apply(std::move(apply))
{
}

PhoneConfig PhoneSettings::load() const
{
    PhoneConfig c;
    c.enabled = switchChecked(m_store.loadSysSet(kKeyPhoneEnabled), kDefaultPhoneEnabled);
    const QString port = m_store.loadSysSet(kKeyPhonePort);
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

bool PhoneSettings::save(bool enabled, const QString &portText, const QString &pinText)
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
    if (!pinText.isEmpty() && !isPhonePinText(pinText)) {
        boxes.error(QStringLiteral("PIN 必须是 %1 到 %2 位数字！").arg(kMinPinDigits).arg(kMaxPinDigits));
        return false;
    }
    if (enabled && pinText.isEmpty() && !m_pins.hasPin()) {
        boxes.error(QStringLiteral("请先设置 4 到 8 位数字的 PIN。"));
        return false;
    }

    if (!pinText.isEmpty()) {
        QString why;
        if (!m_pins.setPin(pinText, &why)) {
            boxes.error(QStringLiteral("保存 PIN 失败：") + why);
            return false;
        }
    }
    PhoneConfig config;
    config.enabled = enabled;
    config.port = portText.trimmed().toUShort();
    try {
        m_store.saveSysSet(kKeyPhoneEnabled, enabled ? QStringLiteral("1") : QStringLiteral("0"));
        m_store.saveSysSet(kKeyPhonePort, QString::number(config.port));
    } catch (const bv::server::data::DbError &e) {
        boxes.error(QStringLiteral("保存设置失败：") + e.deskText());
        return false;
    }

    QString error;
    if (m_apply && !m_apply(config, &error)) {
        bv::common::log::report(error);
        boxes.error(error);
        return false;
    }
    boxes.info(enabled ? QStringLiteral("手机服务页设置已保存，服务已在端口 %1 上启动。").arg(config.port)
                       : QStringLiteral("手机服务页设置已保存，服务已关闭。"));
    return true;
}

} // namespace bv::server::desk
