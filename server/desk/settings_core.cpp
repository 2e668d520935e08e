/*
 * Holds the rules of the desk's settings apart from any widget: which settings exist, how stored
 * text becomes a value, and what saving one sets off. loadStartupSettings() reads the whole set
 * through a SysSetStore and turns blank or odd text into usable values. SettingsActions goes the
 * other way: it stores first, and a successful save may then be sent to the clients or shown in a
 * message. The listening port takes a separate path, through PortFile and an ini file, not the
 * store.
 */
#include "settings_core.h"

#include "common/ui/messages.h"
#include "server/data/database.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace bv::desk {

// Table of the on/off settings. An entry's position must equal its Switch value, because
// switchInfo() indexes the list with it. The caption is also the key under which the setting is
// stored, so rewording a caption makes the desk lose sight of the value saved under the old one.
const std::array<SwitchInfo, kSwitchCount> &switches()
{
    static const std::array<SwitchInfo, kSwitchCount> list = {{
        {Switch::AutoStart, QStringLiteral("启动自动监听"), QStringLiteral("1"),
         QStringLiteral("程序启动时自动启动监听功能"), QStringLiteral("actAutoStart"), QStringLiteral("cbxAutoStart")},
        {Switch::Tray, QStringLiteral("启动缩小至托盘"), QStringLiteral("0"),
         QStringLiteral("程序启动后自动缩小至托盘图标中"), QStringLiteral("actTray"), QStringLiteral("cbxTray")},
        {Switch::AllowSale, QStringLiteral("是否启用商品销售"), QStringLiteral("0"),
         QStringLiteral("启用商品销售，允许客户端进行商品购买"), QStringLiteral("actAllowSale"), QStringLiteral("cbxAllowSale")},
        {Switch::AllowVoice, QStringLiteral("是否启用语音呼叫"), QStringLiteral("1"),
         QStringLiteral("启用客户端的语音呼叫"), QStringLiteral("actAllowVoice"), QStringLiteral("cbxAllowVoice")},
        {Switch::AllowTiming, QStringLiteral("是否启用定时播音"), QStringLiteral("0"),
         QStringLiteral("启用定时播音功能"), QStringLiteral("actAllowTiming"), QStringLiteral("cbxAllowTiming")},
    }};
    return list;
}

const SwitchInfo &switchInfo(Switch s)
{
    return switches()[static_cast<int>(s)];
}

// Same ordering rule as switches(): pronunciationInfo() uses the enum value as index. The value
// field is the text that is stored and later compared in pronunciationFromStored(), so changing it
// orphans existing settings.
const std::array<PronunciationInfo, 3> &pronunciations()
{
    static const std::array<PronunciationInfo, 3> list = {{
        {Pronunciation::Default, QStringLiteral("默认方式"), QStringLiteral("默认方式（每个字符单独发音）"),
         QStringLiteral("每个字符单独发音"), QStringLiteral("actDefault"), QStringLiteral("rbnDefault")},
        {Pronunciation::Number, QStringLiteral("仅数字方式"), QStringLiteral("仅数字方式（仅中文数字发音）"),
         QStringLiteral("仅对机号中的数字发音，并以中文数字发音"), QStringLiteral("actNumber"), QStringLiteral("rbnNumber")},
        {Pronunciation::Full, QStringLiteral("完整方式"), QStringLiteral("完整方式（带区号的中文数字发音）"),
         QStringLiteral("带区号发音，并且用中文数字发音"), QStringLiteral("actFull"), QStringLiteral("rbnFull")},
    }};
    return list;
}

const PronunciationInfo &pronunciationInfo(Pronunciation p)
{
    // None has no entry in the table, so callers must rule it out first, as actPronunciation()
    // does. The assertion is active in debug builds only.
    Q_ASSERT(p != Pronunciation::None);
    return pronunciations()[static_cast<int>(p)];
}

// ---- reading rules -----------------------------------------------------

bool switchChecked(const QString &stored, const QString &defaultValue)
{
    // Blank text means the setting was never made and takes the default. After that "0" alone
    // means off: an empty value with default "1" is on, and so is "2".
    const QString value = stored.trimmed().isEmpty() ? defaultValue : stored;
    return value != QLatin1String("0");
}

QString historyDaysShown(const QString &stored)
{
    return stored.trimmed().isEmpty() ? kDefaultHistoryDays : stored;
}

Pronunciation pronunciationFromStored(const QString &stored)
{
    QString value = stored.trimmed();
    if (value.isEmpty())
        return Pronunciation::Default;
    for (const auto &p : pronunciations())
        if (p.value == value)
            return p.id;
    // Text that matches no entry is kept apart from blank text: blank gives Default, unknown gives
    // None, which stands for no mode at all.
    return Pronunciation::None;
}

int musicVolumeFromStored(const QString &stored)
{
    const QString value = stored.trimmed();
    if (value.isEmpty())
        return kDefaultMusicVolume;
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok)
        return kDefaultMusicVolume;
    // Numbers out of range are pulled to the nearest end, "150" to 100 and "-5" to 0, while text
    // that is no integer, such as "abc", falls back to the default.
    return qBound(0, v, 100);
}

bool keyCharPasses(const QString &typed)
{
    // Keys that produce no text, such as the arrows, must pass or the cursor could not be moved.
    if (typed.isEmpty())
        return true;
    if (typed.size() != 1)
        return false; // composed input (an input method's text) is never a digit
    const QChar c = typed.at(0);
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return true;
    return c == QLatin1Char('\b') || c == QLatin1Char('\r');
}

bool isBlankText(const QString &text)
{
    return text.trimmed().isEmpty();
}

// ---- stored settings ---------------------------------------------------

QString DatabaseSysSetStore::LoadSysSet(const QString &key)
{
    return m_db.LoadSysSet(key);
}

void DatabaseSysSetStore::SaveSysSet(const QString &key, const QString &value)
{
    m_db.SaveSysSet(key, value);
}

// Reads the settings one by one. A DbError thrown by the store is not caught here and reaches the
// caller, so there is no half-filled result.
StartupSettings loadStartupSettings(SysSetStore &store)
{
    StartupSettings s;
    s.cafeName = store.LoadSysSet(kKeyNetBar);
    s.notice = store.LoadSysSet(kKeyNotify);
    s.historyDays = historyDaysShown(store.LoadSysSet(kKeyHistory));
    for (const auto &sw : switches())
        s.switchOn[static_cast<int>(sw.id)] = switchChecked(store.LoadSysSet(sw.caption), sw.defaultValue);
    s.pronunciation = pronunciationFromStored(store.LoadSysSet(kKeyPronunciation));
    s.musicVolume = musicVolumeFromStored(store.LoadSysSet(kKeyMusicVolume));
    return s;
}

// ---- SetUp.ini ---------------------------------------------------------

namespace {
const QString kPortKey = QStringLiteral("System/Port");
}

QString PortFile::read() const
{
    QSettings ini(m_path, QSettings::IniFormat);
    // The default applies when the key is absent. In the ini file the key is Port in the section
    // [System].
    return ini.value(kPortKey, QString::fromLatin1(kDefaultPort)).toString();
}

QString PortFile::readAndWriteBack(bool *written) const
{
    // Writing back what was read puts the default port into a file that had none. The port is
    // returned even when the write fails; the caller learns of that through written, which may be
    // null.
    const QString port = read();
    const bool ok = write(port);
    if (written)
        *written = ok;
    return port;
}

bool PortFile::write(const QString &text) const
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSettings ini(m_path, QSettings::IniFormat);
    ini.setValue(kPortKey, text);
    // QSettings delays its writes. Without sync() the status below would be taken before the file
    // was touched, and a failed write would pass as a success.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

// ---- save actions ------------------------------------------------------

SettingsActions::SettingsActions(SysSetStore &store, SendToAll sendToAll, TimerSwitch timingTimer)
    : m_store(store), m_send(std::move(sendToAll)), m_timingTimer(std::move(timingTimer))
{
}

// Turns a database error into a message and false, so that the save actions can stop before they
// announce or send a value that was not stored.
bool SettingsActions::store(const QString &key, const QString &value)
{
    try {
        m_store.SaveSysSet(key, value);
        return true;
    } catch (const bv::data::DbError &e) {
        ui::messages().error(e.message());
        return false;
    }
}

void SettingsActions::send(const QString &type, const QString &text)
{
    if (m_send)
        m_send(type, text);
}

// Stores, then sends, then reports. The order matters: clients never get a name that the store
// failed to keep. actNotify() works the same way.
bool SettingsActions::actNetBar(const QString &text)
{
    if (!store(kKeyNetBar, text))
        return false;
    send(kSendNetBar, text);
    ui::messages().info(QStringLiteral("网吧名称修改成功！"));
    return true;
}

bool SettingsActions::actNotify(const QString &text)
{
    if (!store(kKeyNotify, text))
        return false;
    send(kSendNotify, text);
    ui::messages().info(QStringLiteral("最新公告修改成功！"));
    return true;
}

bool SettingsActions::actHistory(const QString &text)
{
    if (!store(kKeyHistory, text))
        return false;
    ui::messages().info(QStringLiteral("保留历史记录天数修改成功！"));
    return true;
}

bool SettingsActions::actSwitch(Switch s, bool checked)
{
    const QString value = checked ? QStringLiteral("1") : QStringLiteral("0");
    if (!store(switchInfo(s).caption, value))
        return false;
    // Two switches take effect beyond the store: AllowSale is sent to the clients as "1" or "0",
    // and AllowTiming starts or stops the timer if one was supplied.
    if (s == Switch::AllowSale)
        send(kSendAllowSale, value);
    else if (s == Switch::AllowTiming && m_timingTimer)
        m_timingTimer(checked);
    return true;
}

bool SettingsActions::actPronunciation(Pronunciation p)
{
    if (p == Pronunciation::None)
        return false;
    return store(kKeyPronunciation, pronunciationInfo(p).value);
}

// A one-off message: it is sent but not stored. Text made of spaces alone counts as empty.
bool SettingsActions::actSendGB(const QString &text)
{
    if (isBlankText(text)) {
        ui::messages().error(QStringLiteral("发送消息的内容不能为空！"));
        return false;
    }
    send(kSendGB, text);
    return true;
}

bool SettingsActions::actPort(const PortFile &file, const QString &text)
{
    if (isBlankText(text)) {
        ui::messages().error(QStringLiteral("监听端口不能为空！"));
        return false;
    }
    // The text is written as typed, without a check that it is a number. The new port counts from
    // the next start, as the message says.
    if (!file.write(text)) {
        // Reported as what it is rather than as a success.
        ui::messages().error(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(file.path())));
        return false;
    }
    ui::messages().info(QStringLiteral("监听端口修改成功,重新启动后生效！"));
    return true;
}

bool SettingsActions::saveMusicVolume(int position)
{
    // Stores the position unchecked; the limits 0 to 100 are applied by musicVolumeFromStored()
    // when it is read.
    return store(kKeyMusicVolume, QString::number(position));
}

} // namespace bv::desk
