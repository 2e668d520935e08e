#pragma once
// The rules behind the desk's settings page, without any widget: which keys
// the page stores, what a stored value means when it is read back at start-up,
// what each save action stores and pushes to the clients, the key filter of
// the number boxes, and the listening port kept in SetUp.ini.
//
// The page (settingspage.h) only binds controls to these functions.

#include "server/data/settingkeys.h"

#include <QString>

#include <array>
#include <functional>

namespace bv::server::data { class Database; }

namespace bv::server::desk {

// ---- keys and texts ----------------------------------------------------

// A whole number written in digits (blanks around allowed), from lo to hi;
// the rule of every number a setting holds ("+5", "5.0", "-1" are refused).
bool wholeNumberIn(const QString &text, qint64 lo, qint64 hi, qint64 *value = nullptr);

// The stored names (server/data/settingkeys.h), as the page's rules use them.
using bv::server::data::kKeyNetBar;
using bv::server::data::kKeyNotify;
using bv::server::data::kKeyHistory;
using bv::server::data::kKeyPronunciation;
using bv::server::data::kKeyMusicVolume;
using bv::server::data::kKeyAnnouncementVolume;

inline const QString kDefaultHistoryDays = QStringLiteral("5");
// Asked before 0 days is stored.
inline const QString kHistoryZeroQuestion =
    QStringLiteral("保留历史记录天数为0时，下次启动监听将删除今天的全部呼叫记录和今天未确认的购买记录。是否保存？");
constexpr int kDefaultMusicVolume = 25;
// Full volume, as announcements sounded before they had a slider of their own.
constexpr int kDefaultAnnouncementVolume = 100;

// What the boxes hold. A value outside these is refused when the desk saves
// it and replaced by the default (with a report) when read at start-up;
// it is never cut to fit, which would store or use a different value.
constexpr int kMaxCafeNameChars = 20;   // characters, not UTF-16 units
constexpr int kMaxHistoryDays = 36500;  // a hundred years
constexpr int kMinPort = 1;
constexpr int kMaxPort = 65535;

// The cause of a problem with SetUp.ini's port (bv::common::log::report):
// mended when the desk saves a port. A stored setting refused at start-up
// has its key as the cause, mended when the desk saves that setting.
inline const QString kCausePortFile = QStringLiteral("SetUp.ini监听端口");

// Datagram types the settings page pushes.
inline const QString kSendNetBar = QStringLiteral("SendNetBar");
inline const QString kSendNotify = QStringLiteral("SendNotify");
inline const QString kSendAllowSale = QStringLiteral("SendAllowSale");

// The switches. Each is stored under its key, which reads the same as its
// check box's caption (earlier desks stored the caption). ClientsReadAll is read by the SQL service at
// every query (bv::server::data::kKeyClientsReadAll); its action only
// stores it. AllowFind: whether the desk answers customer machines that
// look for it on the LAN (server/net/deskbeacon.h), asked at every question.
enum class Switch { AutoStart, Tray, AllowSale, AllowVoice, AllowTiming, ClientsReadAll, AllowFind };
constexpr int kSwitchCount = 7;

struct SwitchInfo {
    Switch id;
    QString key;          // the SysSet name (server/data/settingkeys.h)
    QString caption;      // the check box's and the action's text
    QString defaultValue; // used when the stored value is missing or blank
    QString hint;
    QString actionName;   // actAutoStart ...
    QString boxName;      // cbxAutoStart ...
};
const std::array<SwitchInfo, kSwitchCount> &switches();
const SwitchInfo &switchInfo(Switch s);

// Pronunciation of machine numbers in announcements.
enum class Pronunciation { None = -1, Default = 0, Number = 1, Full = 2 };

struct PronunciationInfo {
    Pronunciation id;
    QString value;      // stored under kKeyPronunciation
    QString caption;    // radio button text
    QString hint;
    QString actionName; // actDefault ...
    QString buttonName; // rbnDefault ...
};
const std::array<PronunciationInfo, 3> &pronunciations();
const PronunciationInfo &pronunciationInfo(Pronunciation p); // p != None

// ---- reading rules -----------------------------------------------------

// A switch is on unless its value, as stored, is exactly "0". A value that is
// empty after trimming takes the switch's default first; " 0" is therefore on.
bool switchChecked(const QString &stored, const QString &defaultValue);
// The history-days box shows "5" when nothing (or nothing but blanks) is
// stored, and also, with *refused set, when the value is not a whole number
// of days from 0 to kMaxHistoryDays.
QString historyDaysShown(const QString &stored, bool *refused = nullptr);
// Trimmed; empty means the default mode; any other unknown text selects none.
Pronunciation pronunciationFromStored(const QString &stored);
// Trimmed; empty means 25. A value that is not a whole number from 0 to 100
// (the slider's range) also gives 25, with *refused set.
int musicVolumeFromStored(const QString &stored, bool *refused = nullptr);
// The same rule for the announcement volume, whose default is 100.
int announcementVolumeFromStored(const QString &stored, bool *refused = nullptr);

// Characters as the desk counts them: a character outside the Basic
// Multilingual Plane (two UTF-16 units) is one.
int characterCount(const QString &text);
bool cafeNameFits(const QString &text);
// Digits only (blanks around them allowed), from kMinPort to kMaxPort.
bool isPortText(const QString &text);
// Digits only (blanks around them allowed), from 0 to kMaxHistoryDays.
bool isHistoryDaysText(const QString &text);

// Key filter of the port and history-days boxes: a typed character passes only
// when it is a digit 0-9, Backspace or Enter. `typed` is the text a key press
// produces; keys that produce no text (arrows, Delete, Home ...) are not
// characters and always pass.
bool keyCharPasses(const QString &typed);

// A broadcast made of nothing but blanks is refused.
bool isBlankText(const QString &text);

// ---- stored settings ---------------------------------------------------

class SysSetStore {
public:
    virtual ~SysSetStore() = default;
    virtual QString loadSysSet(const QString &key) = 0;
    virtual void saveSysSet(const QString &key, const QString &value) = 0; // may throw DbError
};

// The real store: the SysSet table of the server database.
class DatabaseSysSetStore : public SysSetStore {
public:
    explicit DatabaseSysSetStore(bv::server::data::Database &db) : m_db(db) {}
    QString loadSysSet(const QString &key) override;
    void saveSysSet(const QString &key, const QString &value) override;
private:
    bv::server::data::Database &m_db;
};

// What start-up puts into the settings page (before any switch action runs).
// A stored value that the page could not hold as it is (a cafe name over
// kMaxCafeNameChars, days or a volume out of range) is reported in the
// problem log and replaced by its default; the stored row is left alone.
struct StartupSettings {
    QString cafeName;
    QString notice;
    QString historyDays;                        // "5" when nothing stored
    std::array<bool, kSwitchCount> switchOn{};  // indexed by Switch
    Pronunciation pronunciation = Pronunciation::Default;
    int musicVolume = kDefaultMusicVolume;
    int announcementVolume = kDefaultAnnouncementVolume;

    bool on(Switch s) const { return switchOn[static_cast<int>(s)]; }
};
StartupSettings loadStartupSettings(SysSetStore &store);

// ---- SetUp.ini ---------------------------------------------------------

// Section System, key Port, beside the database under the home folder.
class PortFile {
public:
    explicit PortFile(QString iniPath) : m_path(std::move(iniPath)) {}
    QString path() const { return m_path; }

    // The port to listen on: the stored one, "9000" when the key is missing,
    // and "9000" with a report in the problem log when the stored text is
    // not a port (1 to 65535). The value is written straight back so that the
    // file and the key exist after every start; a refused value is written
    // back as it was, for the desk to mend. False in *written when the file
    // could not be written.
    QString readAndWriteBack(bool *written = nullptr) const;
    // The stored text as it is ("9000" when missing).
    QString read() const;
    // Writes text as it is; false when the file cannot be written.
    bool write(const QString &text) const;
    // The desk's message for a file that could not be written.
    QString writeErrorText() const;

    static constexpr const char *kDefaultPort = "9000";

private:
    QString m_path;
};

// ---- save actions ------------------------------------------------------

// What the page's actions do, given the store, a way to reach every connected
// client and the switch of the timed-announcement timer. Every box goes
// through bv::common::ui::messages(). A database error while storing ends the action
// with its message; the datagram of that action is then not sent.
class SettingsActions {
public:
    using SendToAll = std::function<void(const QString &type, const QString &text)>;
    using TimerSwitch = std::function<void(bool on)>;

    SettingsActions(SysSetStore &store, SendToAll sendToAll, TimerSwitch timingTimer = {});

    void setSendToAll(SendToAll f) { m_send = std::move(f); }
    void setTimingTimer(TimerSwitch f) { m_timingTimer = std::move(f); }

    // Refuses a name over kMaxCafeNameChars; store, SendNetBar, "网吧名称修改成功！"
    bool actNetBar(const QString &text);
    bool actNotify(const QString &text);   // store, SendNotify, "最新公告修改成功！"
    // Refuses days that are not empty and not 0 to kMaxHistoryDays; asks
    // kHistoryZeroQuestion first for 0 (No: nothing stored); store,
    // "保留历史记录天数修改成功！"
    bool actHistory(const QString &text);
    // "1"/"0" under the switch's caption; AllowSale pushes SendAllowSale,
    // AllowTiming starts or stops the timer.
    bool actSwitch(Switch s, bool checked);
    bool actPronunciation(Pronunciation p); // stores the mode's value
    // Refuses blank text with "发送消息的内容不能为空！"; sends it as typed.
    bool actSendGB(const QString &text);
    // Refuses a blank port with "监听端口不能为空！" and one outside 1 to 65535
    // with its own message, and then leaves the file alone.
    bool actPort(const PortFile &file, const QString &text);

    // Stored by the exit command.
    bool saveMusicVolume(int position);
    // Stored whenever the desk changes it. A failure is reported in the
    // problem log rather than in a box: the slider keeps working.
    bool saveAnnouncementVolume(int position);

private:
    bool store(const QString &key, const QString &value);
    void send(const QString &type, const QString &text);

    SysSetStore &m_store;
    SendToAll m_send;
    TimerSwitch m_timingTimer;
};

} // namespace bv::server::desk
