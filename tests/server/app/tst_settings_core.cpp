// The rules behind the settings page, without widgets: reading stored values
// at start-up, what the save actions store and push, the key filter, the port
// file and the home folder.

#include "server/data/database.h"
#include "server/desk/settings_core.h"
#include "common/ui/messages.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace bv::desk;

namespace {

// A store in memory that can be told to fail, so the "no datagram after a
// failed store" rule can be seen.
class MemoryStore : public SysSetStore {
public:
    // Tests seed and inspect this map directly, and seeding it leaves "saved" empty. A missing key
    // loads as a null string, which Qt counts as equal to an empty one, so callers of LoadSysSet
    // cannot tell "never stored" from "stored empty".
    QHash<QString, QString> values;
    QStringList saved; // keys in the order they were saved
    bool failSaves = false;
    QString LoadSysSet(const QString &key) override { return values.value(key); }
    void SaveSysSet(const QString &key, const QString &value) override
    {
        // Throws before either container is touched, so a failed save leaves the old value and the
        // save order as they were. textSaves looks for this message inside the error box.
        if (failSaves)
            throw bv::data::DbError("disk I/O error");
        values.insert(key, value);
        saved.append(key);
    }
};

// One push as the send callback received it. The defaulted comparison lets QCOMPARE match whole
// lists, so an extra, missing or reordered push fails a test too.
struct Sent {
    QString type, text;
    bool operator==(const Sent &) const = default;
};

} // namespace

class TestSettingsCore : public QObject {
    Q_OBJECT
private:
    // init() installs this object by address and cleanup() takes it out again, so it has to
    // outlive each test function; as a member it does.
    bv::ui::ScriptedMessages boxes;
    MemoryStore store;
    QList<Sent> sent;
    // Each value handed to the timing callback, in order; an empty list means that the callback
    // was not called.
    QList<bool> timer;
    // Declared after the store and the lists its callbacks write to, so it is destroyed before
    // them.
    std::unique_ptr<SettingsActions> actions;

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // values, boxes or pushes left by another.
    void init()
    {
        boxes = {};
        bv::ui::setMessages(&boxes);
        // Assigned in place, which clears the values and the save order and also turns failSaves
        // off again after a test that switched it on.
        store = {};
        sent.clear();
        timer.clear();
        // Both callbacks only record what they are given, so nothing leaves the process and the
        // tests can check what was pushed, and in which order.
        actions = std::make_unique<SettingsActions>(
            store, [this](const QString &t, const QString &x) { sent.append({t, x}); },
            [this](bool on) { timer.append(on); });
    }
    void cleanup() { bv::ui::setMessages(nullptr); }

    // ---- reading rules
    void switchRule_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("def");
        QTest::addColumn<bool>("checked");
        QTest::newRow("missing, default on") << "" << "1" << true;
        QTest::newRow("missing, default off") << "" << "0" << false;
        QTest::newRow("blanks take the default (off)") << "   " << "0" << false;
        QTest::newRow("blanks take the default (on)") << " \t" << "1" << true;
        QTest::newRow("exactly 0 is off") << "0" << "1" << false;
        // Blankness only decides whether the default applies. Otherwise the text is compared
        // unstripped, so " 0" is not "0" and reads as on, even though the default here is off.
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
        // init() has just emptied the store, so each value checked below comes from the defaults.
        const StartupSettings s = loadStartupSettings(store);
        QCOMPARE(s.cafeName, QString());
        QCOMPARE(s.notice, QString());
        QCOMPARE(s.historyDays, QStringLiteral("5"));
        QVERIFY(s.on(Switch::AutoStart));
        QVERIFY(!s.on(Switch::Tray));
        QVERIFY(!s.on(Switch::AllowSale));
        QVERIFY(s.on(Switch::AllowVoice));
        QVERIFY(!s.on(Switch::AllowTiming));
        QCOMPARE(s.pronunciation, Pronunciation::Default);
        QCOMPARE(s.musicVolume, 25);
        QVERIFY(store.saved.isEmpty()); // reading stores nothing
    }

    void startupStoredValues()
    {
        // Each value differs from its default, so a setting that was ignored would show. AutoStart
        // defaults to on and gets "0", for example, while the volume defaults to 25 and gets 70.
        store.values = {{"网吧名称", "星空网吧"}, {"最新公告", " 今晚通宵 "}, {"保留历史记录天数", "0"},
                        {"启动自动监听", "0"}, {"启动缩小至托盘", " 0"}, {"是否启用商品销售", "1"},
                        {"是否启用语音呼叫", "0"}, {"是否启用定时播音", "1"}, {"发音方式", " 完整方式 "},
                        {"音乐音量", "70"}};
        const StartupSettings s = loadStartupSettings(store);
        QCOMPARE(s.cafeName, QStringLiteral("星空网吧"));
        QCOMPARE(s.notice, QStringLiteral(" 今晚通宵 ")); // texts as stored
        QCOMPARE(s.historyDays, QStringLiteral("0"));      // 0 days is a value
        QVERIFY(!s.on(Switch::AutoStart));
        // The stored " 0" counts as on, because only an exact "0" switches off.
        QVERIFY(s.on(Switch::Tray));
        QVERIFY(s.on(Switch::AllowSale));
        QVERIFY(!s.on(Switch::AllowVoice));
        QVERIFY(s.on(Switch::AllowTiming));
        // Blanks around the stored mode are ignored here, unlike those around a switch value.
        QCOMPARE(s.pronunciation, Pronunciation::Full);
        QCOMPARE(s.musicVolume, 70);
    }

    void pronunciationRule_data()
    {
        QTest::addColumn<QString>("stored");
        // The mode travels as an int and is cast on both sides, so a mismatch prints as two plain
        // numbers.
        QTest::addColumn<int>("mode");
        QTest::newRow("missing") << "" << int(Pronunciation::Default);
        QTest::newRow("blanks") << "  " << int(Pronunciation::Default);
        QTest::newRow("default") << "默认方式" << int(Pronunciation::Default);
        QTest::newRow("number") << "仅数字方式" << int(Pronunciation::Number);
        QTest::newRow("full, padded") << " 完整方式" << int(Pronunciation::Full);
        // Only a missing or blank value falls back to Default. Text that matches no mode gives
        // None, so an unknown value is not mistaken for the default.
        QTest::newRow("unknown") << "方式" << int(Pronunciation::None);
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
        QTest::newRow("padded") << " 40 " << 40;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("hundred") << "100" << 100;
        // A number outside 0 to 100 moves to the nearer end, so 250 gives 100 and -3 gives 0. Text
        // that is no number has no nearer end and takes the default of 25.
        QTest::newRow("above the slider") << "250" << 100;
        QTest::newRow("below the slider") << "-3" << 0;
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
        for (char c = '0'; c <= '9'; ++c)
            QTest::newRow(qPrintable(QStringLiteral("digit %1").arg(c))) << QString(QChar(c)) << true;
        // Backspace and carriage return are the two control characters that pass; line feed and
        // tab are refused further down.
        QTest::newRow("backspace") << "\b" << true;
        QTest::newRow("enter") << "\r" << true;
        // Keys that produce no character arrive as empty text. Refusing them would block moving
        // the cursor in the field.
        QTest::newRow("no character (arrow key)") << "" << true;
        QTest::newRow("letter") << "a" << false;
        QTest::newRow("capital") << "Z" << false;
        QTest::newRow("blank") << " " << false;
        QTest::newRow("minus") << "-" << false;
        QTest::newRow("point") << "." << false;
        // QChar::isDigit accepts this character, so the filter has to test for the range '0' to
        // '9' instead.
        QTest::newRow("full-width digit") << "１" << false;
        QTest::newRow("Chinese") << "五" << false;
        QTest::newRow("line feed") << "\n" << false;
        QTest::newRow("tab") << "\t" << false;
        // The filter judges a single character, so longer text is refused even when all of it is
        // digits.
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
        QTest::addColumn<QString>("datagram");
        QTest::addColumn<QString>("success");
        QTest::newRow("cafe name") << 0 << "网吧名称" << "SendNetBar" << "网吧名称修改成功！";
        QTest::newRow("notice") << 1 << "最新公告" << "SendNotify" << "最新公告修改成功！";
        // An empty datagram name marks a setting that is stored but not pushed; the checks in
        // textSaves branch on it.
        QTest::newRow("history days") << 2 << "保留历史记录天数" << "" << "保留历史记录天数修改成功！";
    }
    void textSaves()
    {
        QFETCH(int, which);
        QFETCH(QString, key);
        QFETCH(QString, datagram);
        QFETCH(QString, success);
        // Maps the row's number to its action, so the three actions go through the same success,
        // empty and failure checks.
        auto run = [&](const QString &text) {
            switch (which) {
            case 0: return actions->actNetBar(text);
            case 1: return actions->actNotify(text);
            default: return actions->actHistory(text);
            }
        };
        // The two free texts carry blanks at the ends and in the middle, so trimming before the
        // store or the push would show up.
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
        // The key must still be there: an absent key would also read as an empty string and
        // satisfy the next comparison.
        QVERIFY(store.values.contains(key));
        QCOMPARE(store.values.value(key), QString());
        QCOMPARE(sent.size(), datagram.isEmpty() ? 0 : 1);

        // A failed store ends the action: no datagram, no success box.
        store.failSaves = true;
        // The success box of the empty save is still listed, so it has to go before the boxes of
        // the failing save are counted.
        boxes.shown.clear();
        sent.clear();
        QVERIFY(!run(QStringLiteral("8")));
        QVERIFY(sent.isEmpty());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
        QVERIFY(boxes.shown[0].text.contains(QStringLiteral("disk I/O error")));
    }

    void switchSaves_data()
    {
        QTest::addColumn<int>("sw");
        QTest::addColumn<QString>("key");
        // The rows come from the switch table itself, so a switch added there is tested without a
        // change here. Its caption doubles as the key it is stored under.
        for (const auto &s : switches())
            QTest::newRow(qPrintable(s.actionName)) << int(s.id) << s.caption;
    }
    void switchSaves()
    {
        QFETCH(int, sw);
        QFETCH(QString, key);
        const auto id = Switch(sw);
        // On comes first, so the second pass also proves that "0" overwrites the "1" already
        // stored.
        for (bool on : {true, false}) {
            sent.clear();
            timer.clear();
            QVERIFY(actions->actSwitch(id, on));
            QCOMPARE(store.values.value(key), on ? QStringLiteral("1") : QStringLiteral("0"));
            // Only the sale switch pushes a datagram, carrying the same "1" or "0" that was
            // stored. For the others, any push is an error.
            if (id == Switch::AllowSale)
                QCOMPARE(sent, (QList<Sent>{{"SendAllowSale", on ? "1" : "0"}}));
            else
                QVERIFY(sent.isEmpty());
            // Only the timing switch reaches the timer callback, which gets the new state as a
            // bool.
            if (id == Switch::AllowTiming)
                QCOMPARE(timer, QList<bool>{on});
            else
                QVERIFY(timer.isEmpty());
        }
        QVERIFY(boxes.shown.isEmpty()); // switches confirm nothing

        // This matters most for the sale and timing rows, whose callbacks fired in the loop above:
        // after a failed store they must stay silent.
        store.failSaves = true;
        sent.clear();
        timer.clear();
        QVERIFY(!actions->actSwitch(id, true));
        QVERIFY(sent.isEmpty());
        QVERIFY(timer.isEmpty());
    }

    void pronunciationSaves()
    {
        // The three modes share one key, so each check sees the previous text replaced. The stored
        // texts are the ones pronunciationFromStored reads back, and Default is written out rather
        // than left missing.
        QVERIFY(actions->actPronunciation(Pronunciation::Number));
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
        QTest::newRow("blanks kept around text") << "  下机请结账  " << true;
    }
    void broadcast()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(actions->actSendGB(text), accepted);
        if (accepted) {
            // Blanks count only when deciding whether the text is empty; accepted text is pushed
            // with its outer blanks intact.
            QCOMPARE(sent, (QList<Sent>{{"SendGB", text}}));
            QVERIFY(boxes.shown.isEmpty());
        } else {
            QVERIFY(sent.isEmpty());
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
            QCOMPARE(boxes.shown[0].text, QStringLiteral("发送消息的内容不能为空！"));
        }
        QVERIFY(store.saved.isEmpty()); // a broadcast is not a setting
    }

    // ---- SetUp.ini
    void portFileCreatedWithDefault()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("SetUp.ini");
        PortFile f(path);
        bool written = false;
        QCOMPARE(f.readAndWriteBack(&written), QStringLiteral("9000"));
        QVERIFY(written);
        QVERIFY(QFile::exists(path));
        // Reads the file with a separate QSettings, so the section and key on disk are checked and
        // not just what PortFile reports.
        QSettings ini(path, QSettings::IniFormat);
        QCOMPARE(ini.value("System/Port").toString(), QStringLiteral("9000"));
    }

    void portFileKeepsStoredValue()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("SetUp.ini");
        {
            // The inner scope closes the file, which flushes the bytes to disk before PortFile
            // reads them.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[System]\r\nPort=9100\r\n");
        }
        QCOMPARE(PortFile(path).readAndWriteBack(), QStringLiteral("9100"));
        // A second PortFile reads the disk again, showing that the write-back kept 9100 instead of
        // putting the default 9000 there.
        QCOMPARE(PortFile(path).read(), QStringLiteral("9100"));
    }

    void portSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("SetUp.ini");
        PortFile f(path);
        // Puts the default 9000 in the file first, so reading 9200 afterwards proves a
        // replacement.
        f.readAndWriteBack();
        QVERIFY(actions->actPort(f, QStringLiteral("9200")));
        QCOMPARE(f.read(), QStringLiteral("9200"));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("info"));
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
        f.write(QStringLiteral("9300"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are kept, because comparing only the port would miss a rewrite that
        // changed the layout but not the value.
        const QByteArray before = file.readAll();
        // The same QFile is opened again after the action, and opening one that is already open
        // fails.
        file.close();

        QVERIFY(!actions->actPort(f, text));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("监听端口不能为空！"));
    }

    void portSaveUnwritableIsNotASuccess()
    {
        QTemporaryDir dir;
        // A folder where the file should be: it cannot be written.
        QVERIFY(QDir(dir.path()).mkdir("SetUp.ini"));
        PortFile f(dir.filePath("SetUp.ini"));
        QVERIFY(!actions->actPort(f, QStringLiteral("9000")));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
        // Only the start is compared, since the temporary folder's path differs from run to run.
        QVERIFY(boxes.shown[0].text.startsWith(QStringLiteral("Unable to write to ")));
    }

    // ---- the real store
    void databaseStore()
    {
        // Declared first and so destroyed last: the folder outlasts the objects below that work in
        // it.
        QTemporaryDir dir;
        auto db = bv::data::Database::openHome(dir.path());
        DatabaseSysSetStore real(*db);
        // The send callback is empty and no timer callback is given, which is enough here: the
        // voice switch and the volume use neither.
        SettingsActions a(real, {});
        QVERIFY(a.actSwitch(Switch::AllowVoice, true));
        QVERIFY(a.saveMusicVolume(40));
        // Asks the database directly, so a key or value altered by the adapter would not go
        // unnoticed. The last check then reads the volume back through the adapter.
        QCOMPARE(db->LoadSysSet("是否启用语音呼叫"), QStringLiteral("1"));
        QCOMPARE(db->LoadSysSet("音乐音量"), QStringLiteral("40"));
        QCOMPARE(loadStartupSettings(real).musicVolume, 40);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed; the rules under test use no
// widgets.
QTEST_GUILESS_MAIN(TestSettingsCore)
#include "tst_settings_core.moc"
