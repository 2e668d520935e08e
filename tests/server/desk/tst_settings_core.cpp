// The rules behind the settings page, without widgets: reading stored values
// at start-up, what the save actions store and push, the key filter, the port
// file and the home folder.

#include "server/data/database.h"
#include "server/desk/core/settingsactions.h"
#include "common/log/problemlog.h"
#include "common/ui/messages.h"
#include "tests/support/files.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace bv::server::desk;
using bv::test::readFile;

namespace {

// A store in memory that can be told to fail, so the "no datagram after a
// failed store" rule can be seen.
class MemoryStore : public SysSetStore {
public:
    // Tests may fill this directly to play the part of values stored earlier; that leaves no trace
    // in saved.
    QHash<QString, QString> values;
    // Only saveSysSet adds to this list, so an empty list proves that the code under test stored
    // nothing.
    QStringList saved; // keys in the order they were saved
    bool failSaves = false;
    // A key that was never stored reads as a null string and raises no error. A test that must
    // tell "stored as empty" from "not stored" has to look into values itself.
    QString loadSysSet(const QString &key) override { return values.value(key); }
    void saveSysSet(const QString &key, const QString &value) override
    {
        // The throw comes before both containers are touched, so a failed save leaves the store as
        // it was.
        if (failSaves)
            throw bv::server::data::DbError("disk I/O error");
        values.insert(key, value);
        saved.append(key);
    }
};

// One message handed to the push callback. The defaulted comparison lets QCOMPARE check whole
// lists, and with them the number and order of the messages.
struct Sent {
    QString type, text;
    bool operator==(const Sent &) const = default;
};

// n characters of a cafe name, Chinese as cafe names are.
QString chars(int n, const QString &unit = QStringLiteral("网"))
{
    return unit.repeated(n);
}

const QString kAstral = QStringLiteral("\U00020BB7"); // one character, two UTF-16 units

} // namespace

// Each test starts from the state that init() sets up: an empty store that accepts saves, no
// recorded messages or timer calls, and a new SettingsActions. Tests change store and then read
// back what the actions left in store, sent, timer and boxes.
class TestSettingsCore : public QObject {
    Q_OBJECT
private:
    // Stands in for the message boxes and records each one with its kind and text, so the tests
    // run without a window and can count what the user would have seen.
    bv::common::ui::ScriptedMessages boxes;
    MemoryStore store;
    QList<Sent> sent;
    // The on/off values passed to the timer callback, in order.
    QList<bool> timer;
    // It works on store by reference and its callbacks write to sent and timer. Being declared
    // last it is destroyed first, before the things it uses.
    std::unique_ptr<SettingsActions> actions;

private slots:
    void init()
    {
        boxes = {};
        bv::common::ui::setMessages(&boxes);
        // This also puts failSaves back to false, so a test that made the store fail does not
        // affect the next one.
        store = {};
        sent.clear();
        timer.clear();
        actions = std::make_unique<SettingsActions>(
            store, [this](const QString &t, const QString &x) { sent.append({t, x}); },
            [this](bool on) { timer.append(on); });
    }
    // The message hook is global and points into this object. Qt Test calls cleanup() after a
    // failed test too, so the pointer is not left behind.
    void cleanup() { bv::common::ui::setMessages(nullptr); }

    // ---- reading rules
    void switchRule_data()
    {
        // The rule has two steps. A value that is missing or only blanks takes the default; after
        // that only the exact text 0 is off and anything else is on.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("def");
        QTest::addColumn<bool>("checked");
        QTest::newRow("missing, default on") << "" << "1" << true;
        QTest::newRow("missing, default off") << "" << "0" << false;
        QTest::newRow("blanks take the default (off)") << "   " << "0" << false;
        QTest::newRow("blanks take the default (on)") << " \t" << "1" << true;
        QTest::newRow("exactly 0 is off") << "0" << "1" << false;
        // Blanks are ignored when asking whether there is a value, but not when comparing with 0.
        // So " 0" counts as a value, is not equal to "0", and switches on, even against a default
        // of off.
        QTest::newRow("blank before 0 is on") << " 0" << "0" << true;
        QTest::newRow("0 with a trailing blank is on") << "0 " << "0" << true;
        QTest::newRow("1 is on") << "1" << "0" << true;
        QTest::newRow("any text is on") << "no" << "0" << true;
        QTest::newRow("00 is on") << "00" << "0" << true;
    }
    void switchRule()
    {
        QFETCH(QString, stored);
        QFETCH(QString, def);
        QFETCH(bool, checked);
        QCOMPARE(switchChecked(stored, def), checked);
    }

    void startupDefaults()
    {
        // The store is empty here, so each field shows its own default.
        const StartupSettings s = loadStartupSettings(store);
        QCOMPARE(s.cafeName, QString());
        QCOMPARE(s.notice, QString());
        QCOMPARE(s.historyDays, QStringLiteral("5"));
        QVERIFY(s.on(Switch::AutoStart));
        QVERIFY(!s.on(Switch::Tray));
        QVERIFY(!s.on(Switch::AllowSale));
        QVERIFY(s.on(Switch::AllowVoice));
        QVERIFY(!s.on(Switch::AllowTiming));
        QVERIFY(!s.on(Switch::ClientsReadAll)); // customer machines read the catalogue only
        QVERIFY(s.on(Switch::AllowFind));
        QCOMPARE(s.pronunciation, Pronunciation::Default);
        QCOMPARE(s.musicVolume, 25);
        QVERIFY(store.saved.isEmpty()); // reading stores nothing
    }

    void startupStoredValues()
    {
        // The values go straight into the hash, past saveSysSet, as if an earlier run had left
        // them. Most differ from the defaults, so a field read from the wrong key would show.
        store.values = {{"网吧名称", "星空网吧"}, {"最新公告", " 今晚通宵 "}, {"保留历史记录天数", "0"},
                        {"启动自动监听", "0"}, {"启动缩小至托盘", " 0"}, {"是否启用商品销售", "1"},
                        {"是否启用语音呼叫", "0"}, {"是否启用定时播音", "1"}, {"发音方式", " 完整方式 "},
                        {"音乐音量", "70"}, {"允许客户端查询全部数据", "1"}};
        const StartupSettings s = loadStartupSettings(store);
        QCOMPARE(s.cafeName, QStringLiteral("星空网吧"));
        QCOMPARE(s.notice, QStringLiteral(" 今晚通宵 ")); // texts as stored
        QCOMPARE(s.historyDays, QStringLiteral("0"));      // 0 days is a value
        QVERIFY(!s.on(Switch::AutoStart));
        // The stored text is " 0" with a leading blank, which the switch rule treats as on.
        QVERIFY(s.on(Switch::Tray));
        QVERIFY(s.on(Switch::AllowSale));
        QVERIFY(!s.on(Switch::AllowVoice));
        QVERIFY(s.on(Switch::AllowTiming));
        QVERIFY(s.on(Switch::ClientsReadAll));
        // The pronunciation is trimmed before it is compared, while the notice above keeps its
        // blanks: one is a choice from a fixed set, the other is text to be shown.
        QCOMPARE(s.pronunciation, Pronunciation::Full);
        QCOMPARE(s.musicVolume, 70);
    }

    // A stored value the settings page cannot show as it is never reaches the
    // page cut: start-up reports it in the problem log and shows the default.
    void startupRefusesWhatDoesNotFit_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // Whether the load must leave a report in the problem log. A missing value takes the
        // default silently; only a stored value that was refused is reported.
        QTest::addColumn<bool>("reported");
        QTest::newRow("cafe name of 20 characters") << "网吧名称" << chars(20) << chars(20) << false;
        QTest::newRow("cafe name of 21 characters") << "网吧名称" << chars(21) << "" << true;
        // The limit counts characters, not UTF-16 units. Nineteen plain characters and the astral
        // one have a size() of 21 but are 20 characters, so the name is accepted.
        QTest::newRow("cafe name, 20 characters in 21 units")
            << "网吧名称" << chars(19) + kAstral << chars(19) + kAstral << false;
        QTest::newRow("cafe name of 200 characters") << "网吧名称" << chars(200, "a") << "" << true;
        // A QLineEdit takes 32767 characters unless told otherwise. A notice of 40000 must arrive
        // whole, so that length must not become a limit for it.
        QTest::newRow("notice longer than a line edit's default")
            << "最新公告" << chars(40000) << chars(40000) << false;
        QTest::newRow("history days, none") << "保留历史记录天数" << "" << "5" << false;
        QTest::newRow("history days, most") << "保留历史记录天数" << "36500" << "36500" << false;
        QTest::newRow("history days, too many") << "保留历史记录天数" << "36501" << "5" << true;
        // This has digits only but is too large for a 32-bit int. It must be refused as out of
        // range and not wrap round to some other number of days.
        QTest::newRow("history days, past an integer") << "保留历史记录天数" << "99999999999" << "5" << true;
        QTest::newRow("history days, letters") << "保留历史记录天数" << "7a" << "5" << true;
        QTest::newRow("history days, negative") << "保留历史记录天数" << "-1" << "5" << true;
        QTest::newRow("volume, none") << "音乐音量" << "" << "25" << false;
        QTest::newRow("volume, full") << "音乐音量" << "100" << "100" << false;
        // Too loud a value falls back to the default 25 and is not cut to 100, so a damaged
        // setting does not turn into full volume.
        QTest::newRow("volume, above") << "音乐音量" << "250" << "25" << true;
        QTest::newRow("volume, below") << "音乐音量" << "-3" << "25" << true;
        QTest::newRow("volume, letters") << "音乐音量" << "loud" << "25" << true;
        QTest::newRow("announcement volume, none") << "播报音量" << "" << "100" << false;
        QTest::newRow("announcement volume, blanks") << "播报音量" << "  " << "100" << false;
        // Zero is a real choice, silence, and must not be taken for a missing value, which would
        // give 100.
        QTest::newRow("announcement volume, silent") << "播报音量" << "0" << "0" << false;
        QTest::newRow("announcement volume, padded") << "播报音量" << " 35 " << "35" << false;
        QTest::newRow("announcement volume, above") << "播报音量" << "101" << "100" << true;
        QTest::newRow("announcement volume, below") << "播报音量" << "-1" << "100" << true;
        QTest::newRow("announcement volume, letters") << "播报音量" << "loud" << "100" << true;
        QTest::newRow("announcement volume, fraction") << "播报音量" << "50.5" << "100" << true;
        QTest::newRow("announcement volume, past an integer") << "播报音量" << "99999999999" << "100" << true;
    }
    void startupRefusesWhatDoesNotFit()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(bool, reported);
        // Only this key is stored. The others are missing and take their defaults without a
        // report, so the number of reports below belongs to this key alone.
        store.values.insert(key, stored);
        // The problem log is shared by the whole process. The spy is created just before the load
        // and so counts only what this load reports.
        QSignalSpy reports(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
        const StartupSettings s = loadStartupSettings(store);
        // Picks the field that belongs to the key and turns the numbers into text for the
        // comparison. The last branch takes any other key as the history days, so a new key in the
        // table needs a branch of its own.
        const QString got = key == "网吧名称"   ? s.cafeName
                            : key == "最新公告" ? s.notice
                            : key == "音乐音量" ? QString::number(s.musicVolume)
                            : key == "播报音量" ? QString::number(s.announcementVolume)
                                                : s.historyDays;
        QCOMPARE(got, shown);
        QCOMPARE(reports.size(), reported ? 1 : 0);
        if (reported) {
            // The report has to name the key and say that the default is used instead, so that
            // someone reading the log can find and mend the stored value.
            const QString text = reports.at(0).at(0).toString();
            QVERIFY2(text.contains(key), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("已改用默认值")), qPrintable(text));
            QVERIFY2(text.size() < 200, qPrintable(text)); // a long value is not copied whole
        }
        QCOMPARE(store.values.value(key), stored); // what is stored stays for the desk to mend
    }

    void pronunciationRule_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("mode");
        QTest::newRow("missing") << "" << int(Pronunciation::Default);
        QTest::newRow("blanks") << "  " << int(Pronunciation::Default);
        QTest::newRow("default") << "默认方式" << int(Pronunciation::Default);
        QTest::newRow("number") << "仅数字方式" << int(Pronunciation::Number);
        QTest::newRow("full, padded") << " 完整方式" << int(Pronunciation::Full);
        // Text that is no known mode gives None, not Default. Only a missing or blank value takes
        // the default, so a wrong entry can still be told from no entry.
        QTest::newRow("unknown") << "方式" << int(Pronunciation::None);
        // The explanation in brackets belongs to the caption on the page. Only the bare name is a
        // stored value, and the match is on the whole text, not on its beginning.
        QTest::newRow("caption is not the value") << "默认方式（每个字符单独发音）" << int(Pronunciation::None);
    }
    void pronunciationRule()
    {
        QFETCH(QString, stored);
        QFETCH(int, mode);
        QCOMPARE(int(pronunciationFromStored(stored)), mode);
    }

    void volumeRule_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("volume");
        QTest::newRow("missing") << "" << 25;
        QTest::newRow("blanks") << "  " << 25;
        // Blanks around the number are dropped before it is read, unlike in the switch rule, where
        // they change the result.
        QTest::newRow("padded") << " 40 " << 40;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("hundred") << "100" << 100;
        // Out of range is a bad value, not one to cut to the nearest end.
        QTest::newRow("above the slider") << "250" << 25;
        QTest::newRow("below the slider") << "-3" << 25;
        QTest::newRow("not a number") << "loud" << 25;
    }
    void volumeRule()
    {
        QFETCH(QString, stored);
        QFETCH(int, volume);
        QCOMPARE(musicVolumeFromStored(stored), volume);
    }

    void historyShown_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("missing") << "" << "5";
        QTest::newRow("blanks") << "  " << "5";
        // "0" must come back as it is. Code that treated zero as "nothing stored" would show 5
        // days in place of the chosen 0.
        QTest::newRow("zero") << "0" << "0";
        QTest::newRow("thirty") << "30" << "30";
    }
    void historyShown()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(historyDaysShown(stored), shown);
    }

    void keyFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("passes");
        // Adds one row for each digit from 0 to 9, so a filter that misses either end of the range
        // fails with that digit's name.
        for (char c = '0'; c <= '9'; ++c)
            QTest::newRow(qPrintable(QStringLiteral("digit %1").arg(c))) << QString(QChar(c)) << true;
        // Backspace and Enter arrive as characters too. If the filter held them back, the field
        // could not be corrected or confirmed from the keyboard.
        QTest::newRow("backspace") << "\b" << true;
        QTest::newRow("enter") << "\r" << true;
        QTest::newRow("no character (arrow key)") << "" << true;
        QTest::newRow("letter") << "a" << false;
        QTest::newRow("capital") << "Z" << false;
        QTest::newRow("blank") << " " << false;
        QTest::newRow("minus") << "-" << false;
        QTest::newRow("point") << "." << false;
        // Unicode counts this as a digit, and QChar::isDigit() returns true for it. The filter
        // therefore has to compare with 0 to 9 itself.
        QTest::newRow("full-width digit") << "１" << false;
        QTest::newRow("Chinese") << "五" << false;
        // The carriage return passes but the line feed does not, so control characters are not let
        // through as a group.
        QTest::newRow("line feed") << "\n" << false;
        QTest::newRow("tab") << "\t" << false;
        // The filter judges a single key press. Two characters at once are refused even though
        // each would pass alone.
        QTest::newRow("two digits at once") << "12" << false;
    }
    void keyFilter()
    {
        QFETCH(QString, typed);
        QFETCH(bool, passes);
        QCOMPARE(keyCharPasses(typed), passes);
    }

    // ---- save actions
    void textSaves_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("key");
        // The message type that the save has to push. The history days have none: they are stored
        // and no one is told.
        QTest::addColumn<QString>("datagram");
        QTest::addColumn<QString>("success");
        QTest::newRow("cafe name") << 0 << "网吧名称" << "SendNetBar" << "网吧名称修改成功！";
        QTest::newRow("notice") << 1 << "最新公告" << "SendNotify" << "最新公告修改成功！";
        QTest::newRow("history days") << 2 << "保留历史记录天数" << "" << "保留历史记录天数修改成功！";
    }
    void textSaves()
    {
        QFETCH(int, which);
        QFETCH(QString, key);
        QFETCH(QString, datagram);
        QFETCH(QString, success);
        // Calls the action under test, so the three cases can share the checks below.
        auto run = [&](const QString &text) {
            switch (which) {
            case 0: return actions->actNetBar(text);
            case 1: return actions->actNotify(text);
            default: return actions->actHistory(text);
            }
        };
        // The history days accept whole numbers only, so that case gets 7. The other two get text
        // with blanks at both ends and in the middle, to show that none are trimmed.
        const QString text = which == 2 ? QStringLiteral("7") : QStringLiteral(" 欢迎 光临 ");
        QVERIFY(run(text));
        QCOMPARE(store.values.value(key), text); // as typed, blanks kept
        const QList<Sent> expected = datagram.isEmpty() ? QList<Sent>{} : QList<Sent>{{datagram, text}};
        QCOMPARE(sent, expected);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("info"));
        QCOMPARE(boxes.shown[0].text, success);

        // Nothing is validated: empty text is stored (and pushed) too.
        boxes.shown.clear();
        sent.clear();
        QVERIFY(run(QString()));
        // loadSysSet gives the same answer for an empty value and a missing one, so the key itself
        // is looked up to show that the empty text was really saved.
        QVERIFY(store.values.contains(key));
        QCOMPARE(store.values.value(key), QString());
        QCOMPARE(sent.size(), datagram.isEmpty() ? 0 : 1);

        // A failed store ends the action: no datagram, no success box.
        store.failSaves = true;
        // The lists keep growing over the test, so they are emptied before each step; the counts
        // below then belong to this one call.
        boxes.shown.clear();
        sent.clear();
        // 8 is acceptable to all three actions, so the refusal can only come from the failing
        // store.
        QVERIFY(!run(QStringLiteral("8")));
        QVERIFY(sent.isEmpty());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
        // The store threw "disk I/O error", but the box has to show the problem in the user's
        // language, after the words that say which operation failed.
        QVERIFY(boxes.shown[0].text.contains(QStringLiteral("保存设置失败：数据库操作失败：磁盘读写错误")));
    }

    // What does not fit its box is refused when saved, with a message that
    // says what fits; nothing is stored, sent or written.
    void savesRefuseWhatDoesNotFit_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        // These are the exact texts of the boxes. Each names its limit, so a limit changed in the
        // code but not in the message fails here, and the other way round.
        const QString name = QStringLiteral("网吧名称不能超过20个字符！");
        const QString days = QStringLiteral("保留历史记录天数必须是0到36500之间的整数！");
        const QString port = QStringLiteral("监听端口必须是1到65535之间的整数！");
        QTest::newRow("cafe name of 20 characters") << "actNetBar" << chars(20) << "";
        // The save has to count as start-up does. If it counted UTF-16 units, this name of 20
        // characters would be refused as 21.
        QTest::newRow("cafe name, 20 characters in 21 units") << "actNetBar" << chars(19) + kAstral << "";
        QTest::newRow("cafe name of 21 characters") << "actNetBar" << chars(21) << name;
        QTest::newRow("cafe name of 21 letters") << "actNetBar" << chars(21, "a") << name;
        QTest::newRow("history days, most") << "actHistory" << "36500" << "";
        QTest::newRow("history days, too many") << "actHistory" << "36501" << days;
        QTest::newRow("history days, past an integer") << "actHistory" << "99999999999" << days;
        QTest::newRow("port, lowest") << "actPort" << "1" << "";
        QTest::newRow("port, highest") << "actPort" << "65535" << "";
        // A port can be refused for its size although it has only digits, so the key filter alone
        // is not enough; the range is checked when saving.
        QTest::newRow("port, six digits") << "actPort" << "123456" << port;
        QTest::newRow("port, one past the highest") << "actPort" << "65536" << port;
        QTest::newRow("port, five nines") << "actPort" << "99999" << port;
        QTest::newRow("port, zero") << "actPort" << "0" << port;
    }
    void savesRefuseWhatDoesNotFit()
    {
        QFETCH(QString, action);
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString ini = dir.filePath("SetUp.ini");
        PortFile file(ini);
        // Gives the file a port before the action runs, so there is something that a refused save
        // could damage.
        QVERIFY(file.write(QStringLiteral("9000")));
        // The comparison is byte by byte. Even writing the old port back in another layout would
        // count as a change.
        const QByteArray before = readFile(ini);

        // Any action name other than the first two runs actPort, so a new action in the table
        // needs its own branch here.
        const bool ok = action == "actNetBar"    ? actions->actNetBar(text)
                        : action == "actHistory" ? actions->actHistory(text)
                                                 : actions->actPort(file, text);
        QCOMPARE(boxes.shown.size(), 1);
        if (refusal.isEmpty()) {
            QVERIFY(ok);
            QCOMPARE(boxes.shown[0].kind, QStringLiteral("info"));
            // The port is kept in the ini file and the two other values in the store, so each is
            // read back from its own place.
            if (action == "actPort")
                QCOMPARE(file.read(), text);
            else
                QCOMPARE(store.values.value(action == "actNetBar" ? "网吧名称" : "保留历史记录天数"), text);
        } else {
            QVERIFY(!ok);
            QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
            QCOMPARE(boxes.shown[0].text, refusal);
            // Store, messages and file are all checked whichever action ran, so an action that
            // wrote to the wrong place before refusing would be found as well.
            QVERIFY(store.saved.isEmpty());
            QVERIFY(sent.isEmpty());
            QCOMPARE(readFile(ini), before);
        }
    }

    void switchSaves_data()
    {
        QTest::addColumn<int>("sw");
        QTest::addColumn<QString>("key");
        // The rows come from the program's own list of switches, so a switch added there is tested
        // without a change here. If it pushes a message or drives the timer, switchSaves needs to
        // know about it.
        for (const auto &s : switches())
            QTest::newRow(qPrintable(s.actionName)) << int(s.id) << s.key;
    }
    void switchSaves()
    {
        QFETCH(int, sw);
        QFETCH(QString, key);
        const auto id = Switch(sw);
        // On comes first and then off, so the second round has to replace a stored 1 with 0. Both
        // lists are emptied in each round, so one call is judged at a time.
        for (bool on : {true, false}) {
            sent.clear();
            timer.clear();
            QVERIFY(actions->actSwitch(id, on));
            QCOMPARE(store.values.value(key), on ? QStringLiteral("1") : QStringLiteral("0"));
            // Only the sale switch is pushed, with the same 1 or 0 that was stored. The others
            // must send nothing.
            if (id == Switch::AllowSale)
                QCOMPARE(sent, (QList<Sent>{{"SendAllowSale", on ? "1" : "0"}}));
            else
                QVERIFY(sent.isEmpty());
            // Only the timing switch calls the timer callback, once per save and with the new
            // state.
            if (id == Switch::AllowTiming)
                QCOMPARE(timer, QList<bool>{on});
            else
                QVERIFY(timer.isEmpty());
        }
        QVERIFY(boxes.shown.isEmpty()); // switches confirm nothing

        // When the value could not be stored, neither the message nor the timer call may follow.
        // Otherwise the running program would act on a setting that is gone after a restart.
        store.failSaves = true;
        sent.clear();
        timer.clear();
        QVERIFY(!actions->actSwitch(id, true));
        QVERIFY(sent.isEmpty());
        QVERIFY(timer.isEmpty());
    }

    void pronunciationSaves()
    {
        QVERIFY(actions->actPronunciation(Pronunciation::Number));
        // The texts saved here are the ones pronunciationFromStored accepts. If they differed, the
        // choice would come back as None at the next start.
        QCOMPARE(store.values.value("发音方式"), QStringLiteral("仅数字方式"));
        QVERIFY(actions->actPronunciation(Pronunciation::Full));
        QCOMPARE(store.values.value("发音方式"), QStringLiteral("完整方式"));
        QVERIFY(actions->actPronunciation(Pronunciation::Default));
        QCOMPARE(store.values.value("发音方式"), QStringLiteral("默认方式"));
        QVERIFY(sent.isEmpty());
    }

    void broadcast_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("tab") << "\t" << false;
        QTest::newRow("text") << "请大家注意" << true;
        // Blanks are ignored only to decide whether there is any text. The message itself goes out
        // exactly as typed.
        QTest::newRow("blanks kept around text") << "  下机请结账  " << true;
    }
    void broadcast()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(actions->actSendGB(text), accepted);
        if (accepted) {
            QCOMPARE(sent, (QList<Sent>{{"SendGB", text}}));
            QVERIFY(boxes.shown.isEmpty());
        } else {
            QVERIFY(sent.isEmpty());
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
            // The refusal is shown before anything is sent, and the user gets one box that says
            // why.
            QCOMPARE(boxes.shown[0].text, QStringLiteral("发送消息的内容不能为空！"));
        }
        QVERIFY(store.saved.isEmpty()); // a broadcast is not a setting
    }

    // ---- SetUp.ini
    // The port at start-up: the stored one when it is a port, else the
    // default with a report; the file keeps what it had (or gets the default).
    void portAtStartup_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no SetUp.ini
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<QString>("stored"); // System/Port afterwards
        QTest::newRow("no file") << QByteArray() << "9000" << false << "9000";
        // A file without the key counts as nothing stored: the default is used and written, and
        // there is no report.
        QTest::newRow("no key") << QByteArray("[System]\r\n") << "9000" << false << "9000";
        QTest::newRow("stored port") << QByteArray("[System]\r\nPort=9100\r\n") << "9100" << false << "9100";
        QTest::newRow("highest") << QByteArray("[System]\r\nPort=65535\r\n") << "65535" << false << "65535";
        // The program runs on 9000 but the file still says 123456. The wrong entry stays visible
        // to whoever has to correct it and is not overwritten by the default.
        QTest::newRow("six digits") << QByteArray("[System]\r\nPort=123456\r\n") << "9000" << true << "123456";
        QTest::newRow("past the highest") << QByteArray("[System]\r\nPort=65536\r\n") << "9000" << true << "65536";
        QTest::newRow("zero") << QByteArray("[System]\r\nPort=0\r\n") << "9000" << true << "0";
        QTest::newRow("letters") << QByteArray("[System]\r\nPort=abc\r\n") << "9000" << true << "abc";
        // A key with nothing after the equals sign is a bad value, not a missing one, so it is
        // reported and left as it is.
        QTest::newRow("empty") << QByteArray("[System]\r\nPort=\r\n") << "9000" << true << "";
    }
    void portAtStartup()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, port);
        QFETCH(bool, reported);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        const QString path = dir.filePath("SetUp.ini");
        // The QFile closes at the end of this block, which flushes the bytes to disk before
        // PortFile reads them.
        if (!file.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        QSignalSpy reports(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
        bool written = false;
        QCOMPARE(PortFile(path).readAndWriteBack(&written), port);
        // Writing back succeeds in each of these cases, also where the stored port was refused and
        // is kept.
        QVERIFY(written);
        // The file is read here with QSettings and not through PortFile, so a mistake that
        // PortFile made both in writing and in reading would not cancel out. "System/Port" is the
        // key Port in the section [System].
        QCOMPARE(QSettings(path, QSettings::IniFormat).value("System/Port").toString(), stored);
        QCOMPARE(reports.size(), reported ? 1 : 0);
        if (reported) {
            const QString text = reports.at(0).at(0).toString();
            QVERIFY2(text.contains(QStringLiteral("SetUp.ini")) && text.contains(QStringLiteral("9000")),
                     qPrintable(text));
        }
    }

    void portSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("SetUp.ini");
        PortFile f(path);
        // The folder is empty, so this creates the file with the default port, and the save below
        // has to replace a value that is already there.
        f.readAndWriteBack();
        QVERIFY(actions->actPort(f, QStringLiteral("9200")));
        QCOMPARE(f.read(), QStringLiteral("9200"));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("info"));
        // The box tells the user that the new port counts only after a restart; the action itself
        // stores it and reopens nothing here.
        QCOMPARE(boxes.shown[0].text, QStringLiteral("监听端口修改成功,重新启动后生效！"));
    }

    void portSaveRefusesBlank_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
    }
    void portSaveRefusesBlank()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath("SetUp.ini");
        PortFile f(path);
        // A known port is written first, so the file has contents that the refused save must leave
        // alone.
        f.write(QStringLiteral("9300"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        // The same QFile is opened again after the action, which works only if it was closed here.
        file.close();

        QVERIFY(!actions->actPort(f, text));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
        // A blank field gets a message of its own and not the one about the range from 1 to 65535.
        QCOMPARE(boxes.shown[0].text, QStringLiteral("监听端口不能为空！"));
    }

    void portSaveUnwritableIsNotASuccess()
    {
        QTemporaryDir dir;
        // A folder where the file should be: it cannot be written.
        QVERIFY(QDir(dir.path()).mkdir("SetUp.ini"));
        PortFile f(dir.filePath("SetUp.ini"));
        // 9000 is a valid port, so the refusal must come from the failed write and not from the
        // range check.
        QVERIFY(!actions->actPort(f, QStringLiteral("9000")));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
        // The box shows the path in the platform's own style, with backslashes on Windows, so the
        // expected text is converted the same way.
        QCOMPARE(boxes.shown[0].text, QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(f.path()));
    }

    // ---- the real store
    void databaseStore()
    {
        QTemporaryDir dir;
        auto db = bv::server::data::Database::openHome(dir.path());
        // The store works on the open database by reference. It is declared after db and so is
        // gone before the database closes.
        DatabaseSysSetStore real(*db);
        // No push callback is given. Neither the voice switch nor the volume sends a message, so
        // none is needed here.
        SettingsActions a(real, {});
        QVERIFY(a.actSwitch(Switch::AllowVoice, true));
        QVERIFY(a.saveMusicVolume(40));
        // Asking the database directly, and not the store, shows that the values arrived there
        // under the expected keys.
        QCOMPARE(db->loadSysSet("是否启用语音呼叫"), QStringLiteral("1"));
        QCOMPARE(db->loadSysSet("音乐音量"), QStringLiteral("40"));
        QCOMPARE(loadStartupSettings(real).musicVolume, 40);
    }

    void announcementVolumeKeptAcrossRestart()
    {
        QTemporaryDir dir;
        {
            // The inner block ends the first run: store and database are closed before the same
            // folder is opened again below, as after a restart.
            auto db = bv::server::data::Database::openHome(dir.path());
            DatabaseSysSetStore real(*db);
            // Never touched: full volume, as before the slider existed.
            QCOMPARE(loadStartupSettings(real).announcementVolume, 100);
            SettingsActions a(real, {});
            QVERIFY(a.saveAnnouncementVolume(35));
            // The last save wins. Zero is the hard case for the second run, because it must come
            // back as 0 and not as the default 100.
            QVERIFY(a.saveAnnouncementVolume(0));
        }
        auto db = bv::server::data::Database::openHome(dir.path());
        DatabaseSysSetStore fresh(*db);
        // Looks at the stored text first, so a failure shows whether saving or reading at start-up
        // went wrong.
        QCOMPARE(fresh.loadSysSet("播报音量"), QStringLiteral("0"));
        const StartupSettings s = loadStartupSettings(fresh);
        QCOMPARE(s.announcementVolume, 0);
        QCOMPARE(s.musicVolume, 25); // the music's volume is its own
    }

    void announcementVolumeStoreFailureIsLogged()
    {
        // A slider must not raise a box per move: the failure goes to the
        // problem log and the slider goes on working.
        store.failSaves = true;
        QSignalSpy reports(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
        // The caller still learns of the failure from the return value, although no box appears.
        QVERIFY(!actions->saveAnnouncementVolume(60));
        QCOMPARE(boxes.shown.size(), 0);
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.at(0).at(0).toString().contains(QStringLiteral("播报音量")),
                 qPrintable(reports.at(0).at(0).toString()));
        // A failed save must not block later ones, so the same value goes through as soon as the
        // store works again.
        store.failSaves = false;
        QVERIFY(actions->saveAnnouncementVolume(60));
        QCOMPARE(store.values.value("播报音量"), QStringLiteral("60"));
    }
};

// No widgets are used and the messages go to the recorder, so an application without a GUI is
// enough and the tests run without a display.
QTEST_GUILESS_MAIN(TestSettingsCore)
#include "tst_settings_core.moc"
