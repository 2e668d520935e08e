/*
 * Reads, checks and saves the desk's settings: the SysSet values in the database and the listening
 * port in an ini file. loadStartupSettings() turns stored texts into usable values, replacing a
 * bad number or an overlong name by its default and reporting it under the setting's key. The
 * SettingsActions methods go the other way: they check the typed text, store it, and then pass it
 * to the clients or the timer where it has to act at once. A successful save also calls mend()
 * with the same key, so the reports and the saves must go on using the same causes. The small text
 * rules in between serve both directions.
 */
#include "server/desk/core/settingsactions.h"

#include "common/log/problemlog.h"
#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/data/settings.h"
#include "server/desk/core/deskcore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace bv::server::desk {

const std::array<SwitchInfo, kSwitchCount> &switches()
{
    // switchInfo() uses the enumerator's number as the index, so the entries must stand in the
    // order of the Switch values. An entry out of place would make one switch read and save under
    // another's key.
    static const std::array<SwitchInfo, kSwitchCount> list = {{
        {Switch::AutoStart, bv::server::data::kKeyAutoStart, QStringLiteral("启动自动监听"), QStringLiteral("1"),
         QStringLiteral("程序启动时自动启动监听功能"), QStringLiteral("actAutoStart"), QStringLiteral("cbxAutoStart")},
        {Switch::Tray, bv::server::data::kKeyTray, QStringLiteral("启动缩小至托盘"), QStringLiteral("0"),
         QStringLiteral("程序启动后自动缩小至托盘图标中"), QStringLiteral("actTray"), QStringLiteral("cbxTray")},
        {Switch::AllowSale, bv::server::data::kKeyAllowSale, QStringLiteral("是否启用商品销售"), QStringLiteral("0"),
         QStringLiteral("启用商品销售，允许客户端进行商品购买"), QStringLiteral("actAllowSale"), QStringLiteral("cbxAllowSale")},
        {Switch::AllowVoice, bv::server::data::kKeyAllowVoice, QStringLiteral("是否启用语音呼叫"), QStringLiteral("1"),
         QStringLiteral("启用客户端的语音呼叫"), QStringLiteral("actAllowVoice"), QStringLiteral("cbxAllowVoice")},
        {Switch::AllowTiming, bv::server::data::kKeyAllowTiming, QStringLiteral("是否启用定时播音"), QStringLiteral("0"),
         QStringLiteral("启用定时播音功能"), QStringLiteral("actAllowTiming"), QStringLiteral("cbxAllowTiming")},
        {Switch::ClientsReadAll, bv::server::data::kKeyClientsReadAll, QStringLiteral("允许客户端查询全部数据"),
         bv::server::data::kDefaultClientsReadAll,
         QStringLiteral("允许客户端查询商品以外的数据（呼叫记录、购买记录、系统设置等）；不选时只能查询商品目录和图片"),
         QStringLiteral("actClientsReadAll"), QStringLiteral("cbxClientsReadAll")},
        {Switch::AllowFind, bv::server::data::kKeyAllowFind, QStringLiteral("允许客户端自动查找服务器"), QStringLiteral("1"),
         QStringLiteral("没有设置文件的客户端可在局域网中自动找到本服务器"), QStringLiteral("actAllowFind"),
         QStringLiteral("cbxAllowFind")},
    }};
    return list;
}

const SwitchInfo &switchInfo(Switch s)
{
    return switches()[static_cast<int>(s)];
}

const std::array<PronunciationInfo, 3> &pronunciations()
{
    // These entries are indexed by the enumerator's number too. The value in each is the text kept
    // in SysSet: if it were changed, a setting saved earlier would read back as None.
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
    // None has no entry in the table, so callers sort it out first, as actPronunciation() does;
    // the assertion does nothing in builds made with QT_NO_DEBUG.
    Q_ASSERT(p != Pronunciation::None);
    return pronunciations()[static_cast<int>(p)];
}

// ---- reading rules -----------------------------------------------------

bool switchChecked(const QString &stored, const QString &defaultValue)
{
    // The SQL service reads its switch by the same rule.
    return bv::server::data::switchOn(stored, defaultValue);
}

// Accepts plain ASCII digits with blanks around them and nothing else: " 007 " gives 7, while
// "+7", "7.0" and "1 0" are refused. Both limits are included.
bool wholeNumberIn(const QString &text, qint64 lo, qint64 hi, qint64 *value)
{
    const QString t = text.trimmed();
    // Eighteen digits reach at most 999999999999999999, which fits a qint64, so the conversion
    // below cannot overflow. Leading zeros count towards the 18.
    if (t.isEmpty() || t.size() > 18)
        return false;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const qint64 v = t.toLongLong();
    if (v < lo || v > hi)
        return false;
    // Written only on success; on a refusal the caller's variable keeps its value, which
    // volumeFromStored() and actHistory() allow for by setting it beforehand.
    if (value)
        *value = v;
    return true;
}

namespace {

// A stored value quoted in a report, shortened so that a runaway value
// cannot make the line unreadable.
QString quoted(const QString &value)
{
    constexpr int kShown = 20;
    if (characterCount(value) <= kShown)
        return QStringLiteral("“%1”").arg(value);
    int cut = kShown;
    // A cut after the first half of a surrogate pair would leave a broken character, so that half
    // is dropped and 19 units are shown. at() is in range, since more than 20 characters means
    // more than 20 units.
    if (value.at(cut - 1).isHighSurrogate())
        --cut;
    return QStringLiteral("“%1…”").arg(value.left(cut));
}

} // namespace

// Blank means unset and gives the default without setting refused; only text that is present but
// no valid number sets it. A valid text is returned as stored, not trimmed or rewritten.
QString historyDaysShown(const QString &stored, bool *refused)
{
    if (refused)
        *refused = false;
    if (stored.trimmed().isEmpty())
        return kDefaultHistoryDays;
    if (!isHistoryDaysText(stored)) {
        if (refused)
            *refused = true;
        return kDefaultHistoryDays;
    }
    return stored;
}

// Blank gives Default, but an unknown value gives None, so no choice is claimed that the database
// does not hold.
Pronunciation pronunciationFromStored(const QString &stored)
{
    QString value = stored.trimmed();
    if (value.isEmpty())
        return Pronunciation::Default;
    for (const auto &p : pronunciations())
        if (p.value == value)
            return p.id;
    return Pronunciation::None;
}

namespace {
// The shared rule of both volumes: blank gives the default quietly, "100" gives 100, and "101" or
// "abc" gives the default with refused set. refused is cleared on entry, so one variable can serve
// several calls in turn.
int volumeFromStored(const QString &stored, int defaultValue, bool *refused)
{
    if (refused)
        *refused = false;
    if (stored.trimmed().isEmpty())
        return defaultValue;
    qint64 v = 0;
    if (!wholeNumberIn(stored, 0, 100, &v)) {
        if (refused)
            *refused = true;
        return defaultValue;
    }
    return int(v);
}
} // namespace

int musicVolumeFromStored(const QString &stored, bool *refused)
{
    return volumeFromStored(stored, kDefaultMusicVolume, refused);
}

int announcementVolumeFromStored(const QString &stored, bool *refused)
{
    return volumeFromStored(stored, kDefaultAnnouncementVolume, refused);
}

int characterCount(const QString &text)
{
    int n = 0;
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is stepped over as one character: "网吧😀" has a size() of 4 but counts 3.
        // A lone half counts as one.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

bool cafeNameFits(const QString &text)
{
    return characterCount(text) <= kMaxCafeNameChars;
}

bool isPortText(const QString &text)
{
    return wholeNumberIn(text, kMinPort, kMaxPort);
}

bool isHistoryDaysText(const QString &text)
{
    return wholeNumberIn(text, 0, kMaxHistoryDays);
}

// Filters single key presses only. Keys without text pass, so that arrows and the like go on
// working, as do backspace and Enter. Other ways of entering text are met by the checks made when
// saving.
bool keyCharPasses(const QString &typed)
{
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

QString DatabaseSysSetStore::loadSysSet(const QString &key)
{
    return bv::server::data::Settings(m_db).load(key);
}

void DatabaseSysSetStore::saveSysSet(const QString &key, const QString &value)
{
    // A DbError raised here is left to the callers, which decide between a message box and the
    // problem log.
    bv::server::data::Settings(m_db).save(key, value);
}

// A bad value never stops the loading: it is replaced for this run while the database keeps what
// it had, so the report returns at each start until a good value is saved. A DbError is not caught
// here and ends the loading.
StartupSettings loadStartupSettings(SysSetStore &store)
{
    StartupSettings s;
    s.cafeName = store.loadSysSet(kKeyNetBar);
    // Too long a name is dropped whole rather than cut, and the report gives its real length, so
    // it is built before the name is cleared.
    if (!cafeNameFits(s.cafeName)) {
        bv::common::log::report(QStringLiteral("数据库中保存的%1有%2个字符，超过%3个字符，已改用默认值（空），请在系统设置中重新输入")
                            .arg(kKeyNetBar, QString::number(characterCount(s.cafeName)),
                                 QString::number(kMaxCafeNameChars)),
                            kKeyNetBar);
        s.cafeName.clear();
    }
    s.notice = store.loadSysSet(kKeyNotify);

    bool refused = false;
    const QString days = store.loadSysSet(kKeyHistory);
    s.historyDays = historyDaysShown(days, &refused);
    if (refused)
        bv::common::log::report(QStringLiteral("数据库中保存的%1%2不是0到%3之间的整数，已改用默认值%4")
                            .arg(kKeyHistory, quoted(days), QString::number(kMaxHistoryDays),
                                 kDefaultHistoryDays),
                            kKeyHistory);

    // Each result is put at its enumerator's number, so switchOn is read by Switch value and not
    // by a position in the table.
    for (const auto &sw : switches())
        s.switchOn[static_cast<int>(sw.id)] = switchChecked(store.loadSysSet(sw.key), sw.defaultValue);
    // An unknown value arrives as None and is passed on without a report.
    s.pronunciation = pronunciationFromStored(store.loadSysSet(kKeyPronunciation));

    const QString volume = store.loadSysSet(kKeyMusicVolume);
    s.musicVolume = musicVolumeFromStored(volume, &refused);
    if (refused)
        bv::common::log::report(QStringLiteral("数据库中保存的%1%2不是0到100之间的整数，已改用默认值%3")
                            .arg(kKeyMusicVolume, quoted(volume), QString::number(kDefaultMusicVolume)),
                            kKeyMusicVolume);

    const QString voice = store.loadSysSet(kKeyAnnouncementVolume);
    s.announcementVolume = announcementVolumeFromStored(voice, &refused);
    if (refused)
        bv::common::log::report(QStringLiteral("数据库中保存的%1%2不是0到100之间的整数，已改用默认值%3")
                            .arg(kKeyAnnouncementVolume, quoted(voice),
                                 QString::number(kDefaultAnnouncementVolume)),
                            kKeyAnnouncementVolume);
    return s;
}

// ---- SetUp.ini ---------------------------------------------------------

namespace {
const QString kPortKey = QStringLiteral("System/Port");
}

QString PortFile::read() const
{
    // A missing file or key gives the default port. An entry such as 90,80 is split by QSettings
    // into two parts; joined again it is "90,80", which isPortText() refuses and the report can
    // quote in full.
    QSettings ini(m_path, QSettings::IniFormat);
    const QVariant v = ini.value(kPortKey, QString::fromLatin1(kDefaultPort));
    // A value with a comma comes back as a list; it is still one text.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

// Returns a port text that can be used in every case, while written tells separately whether the
// file could be written. On a first start without a file, read() supplies the default and the
// write creates the file with it.
QString PortFile::readAndWriteBack(bool *written) const
{
    const QString stored = read();
    // Written back as it was, also when refused: the desk sees the report
    // and saves a port, which replaces it.
    const bool ok = write(stored);
    if (written)
        *written = ok;
    if (isPortText(stored))
        return stored;
    // Neither cut nor guessed: a cut port would listen where no client looks.
    bv::common::log::report(QStringLiteral("%1中的监听端口%2不是%3到%4之间的整数，已改用默认值%5")
                        .arg(QDir::toNativeSeparators(m_path), quoted(stored), QString::number(kMinPort),
                             QString::number(kMaxPort), QString::fromLatin1(kDefaultPort)),
                        kCausePortFile);
    return QString::fromLatin1(kDefaultPort);
}

QString PortFile::writeErrorText() const
{
    return QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(m_path);
}

bool PortFile::write(const QString &text) const
{
    // The folder may not exist yet, and QSettings could then not create its file in every case, so
    // the path is made first.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSettings ini(m_path, QSettings::IniFormat);
    ini.setValue(kPortKey, text);
    // setValue() only changes the copy in memory. sync() does the writing, so the status says
    // something about the file only after it.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

// ---- save actions ------------------------------------------------------

SettingsActions::SettingsActions(SysSetStore &store, SendToAll sendToAll, TimerSwitch timingTimer)
    : m_store(store), m_send(std::move(sendToAll)), m_timingTimer(std::move(timingTimer))
{
}

// Shows the error itself when the database refuses, so callers just return false and add no second
// message. The report is mended only after the save went through; after a failure the old problem
// still stands.
bool SettingsActions::store(const QString &key, const QString &value)
{
    try {
        m_store.saveSysSet(key, value);
        // A value read at start-up and refused is mended by saving one.
        bv::common::log::mend(key);
        return true;
    } catch (const bv::server::data::DbError &e) {
        common::ui::messages().error(QStringLiteral("保存设置失败：") + e.deskText());
        return false;
    }
}

void SettingsActions::send(const QString &type, const QString &text)
{
    // Calling an empty std::function would throw, so without a sender the text is simply not sent.
    if (m_send)
        m_send(type, text);
}

bool SettingsActions::actNetBar(const QString &text)
{
    if (!cafeNameFits(text)) {
        common::ui::messages().error(QStringLiteral("网吧名称不能超过%1个字符！").arg(kMaxCafeNameChars));
        return false;
    }
    if (!store(kKeyNetBar, text))
        return false;
    // Sent after the storing, so the clients never show a name that the database refused.
    send(kSendNetBar, text);
    common::ui::messages().info(QStringLiteral("网吧名称修改成功！"));
    return true;
}

bool SettingsActions::actNotify(const QString &text)
{
    // The notice has no length limit and may be empty: an empty text is stored and sent like any
    // other, which clears the old one.
    if (!store(kKeyNotify, text))
        return false;
    send(kSendNotify, text);
    common::ui::messages().info(QStringLiteral("最新公告修改成功！"));
    return true;
}

bool SettingsActions::actHistory(const QString &text)
{
    // Empty is stored as it is and means the default at the next start.
    qint64 days = -1;
    // For a blank text the number check is skipped and days stays -1, so the question about 0 is
    // not asked either. "0" and "000" both give 0 and do ask.
    if (!isBlankText(text) && !wholeNumberIn(text, 0, kMaxHistoryDays, &days)) {
        common::ui::messages().error(QStringLiteral("保留历史记录天数必须是0到%1之间的整数！").arg(kMaxHistoryDays));
        return false;
    }
    // 0 days empties today's lists at the next start of the listener: said
    // before it is stored, not found out afterwards.
    if (days == 0 && !common::ui::messages().question(kHistoryZeroQuestion))
        return false;
    if (!store(kKeyHistory, text))
        return false;
    common::ui::messages().info(QStringLiteral("保留历史记录天数修改成功！"));
    return true;
}

bool SettingsActions::actSwitch(Switch s, bool checked)
{
    const QString value = checked ? QStringLiteral("1") : QStringLiteral("0");
    // The effects below wait for the save, so a failed one leaves clients and timer as they were.
    if (!store(switchInfo(s).key, value))
        return false;
    // Only these two act at once: the clients get "1" or "0", the timer gets the bool. The other
    // switches are just stored here.
    if (s == Switch::AllowSale)
        send(kSendAllowSale, value);
    else if (s == Switch::AllowTiming && m_timingTimer)
        m_timingTimer(checked);
    return true;
}

bool SettingsActions::actPronunciation(Pronunciation p)
{
    // None must not reach pronunciationInfo(), which has no entry for it.
    if (p == Pronunciation::None)
        return false;
    return store(kKeyPronunciation, pronunciationInfo(p).value);
}

bool SettingsActions::actSendGB(const QString &text)
{
    if (isBlankText(text)) {
        common::ui::messages().error(QStringLiteral("发送消息的内容不能为空！"));
        return false;
    }
    // Sent as typed, with any blanks around it, and not stored.
    send(kSendGB, text);
    return true;
}

bool SettingsActions::actPort(const PortFile &file, const QString &text)
{
    if (isBlankText(text)) {
        common::ui::messages().error(QStringLiteral("监听端口不能为空！"));
        return false;
    }
    if (!isPortText(text)) {
        common::ui::messages().error(QStringLiteral("监听端口必须是%1到%2之间的整数！").arg(kMinPort).arg(kMaxPort));
        return false;
    }
    // The port goes to the ini file and not through store(), so no DbError can arise here and the
    // failure comes as a bool.
    if (!file.write(text)) {
        // Reported as what it is rather than as a success.
        common::ui::messages().error(file.writeErrorText());
        return false;
    }
    // The same cause readAndWriteBack() reports under, so saving a good port settles that report.
    bv::common::log::mend(kCausePortFile);
    common::ui::messages().info(QStringLiteral("监听端口修改成功,重新启动后生效！"));
    return true;
}

bool SettingsActions::saveMusicVolume(int position)
{
    // The position is not checked here and must lie in 0 to 100: a stored 120 would be refused at
    // the next start and replaced by the default. A failure opens a message box through store().
    return store(kKeyMusicVolume, QString::number(position));
}

// Does the work of store() itself because a failure here goes to the problem log and opens no
// message box. The position must be 0 to 100 here as well.
bool SettingsActions::saveAnnouncementVolume(int position)
{
    try {
        m_store.saveSysSet(kKeyAnnouncementVolume, QString::number(position));
        bv::common::log::mend(kKeyAnnouncementVolume);
        return true;
    } catch (const bv::server::data::DbError &e) {
        bv::common::log::report(QStringLiteral("保存%1失败：").arg(kKeyAnnouncementVolume) + e.deskText());
        return false;
    }
}

} // namespace bv::server::desk
