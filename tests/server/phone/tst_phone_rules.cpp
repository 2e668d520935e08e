// What the phone page keeps and decides without a network: the PIN file,
// the sessions and the lock-out, and the rules of the settings group.

#include "common/log/problemlog.h"
#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/desk/core/phonesettings.h"
#include "server/phone/phonerequest.h"
#include "server/phone/phonesessions.h"
#include "server/phone/pinstore.h"
#include "tests/support/temphome.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QMap>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

using bv::server::desk::PhoneConfig;
using bv::server::desk::PhoneSettings;
using bv::server::phone::PhoneSessions;
using bv::server::phone::PinStore;

namespace {

// Keeps the settings in memory so a test can plant stored values and compare the whole map
// afterwards. A key that was never saved reads as a null QString, which is how a setting looks
// before its first save.
class MapStore : public bv::server::desk::SysSetStore {
public:
    QMap<QString, QString> values;
    QString loadSysSet(const QString &key) override { return values.value(key); }
    void saveSysSet(const QString &key, const QString &value) override { values.insert(key, value); }
};

// Every group and other bit. A file's permissions masked with this must come out empty, whichever
// single bit was left set.
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                             | QFileDevice::ReadOther | QFileDevice::WriteOther
                                             | QFileDevice::ExeOther;

} // namespace

// Qt Test runs each private slot as a test of its own. A slot ending in _data is not a test: it
// fills the table for the slot of the same name, which then runs once per row. The tests share no
// members, but ProblemLog is one object for the whole process, so the tests that look at it point
// it at their own home first.
class TestPhoneRules : public QObject {
    Q_OBJECT
private slots:
    void peerAddressCountsOnce_data();
    void peerAddressCountsOnce();
    void pinFileHoldsNoPinAndOnlyTheOwnerReadsIt();
    void pinMustBeFourToEightDigits_data();
    void pinMustBeFourToEightDigits();
    void earlierPinFileKeepsWorking();
    void damagedPinFileCountsAsNoPin();
    void sessionsAreRandomAndLastAShift();
    void lockOutCountsPerAddress();
    void settingsSave_data();
    void settingsSave();
    void settingsStoredPortReadBack();
    void pinNeverReachesTheDatabase();
};

void TestPhoneRules::pinFileHoldsNoPinAndOnlyTheOwnerReadsIt()
{
    bv::test::TempHome home;
    // The path is only worked out here; nothing is written until a PIN is set, so the first hasPin
    // below asks about a missing file.
    const QString path = PinStore::pathForHome(home.path());
    PinStore store(path);
    QVERIFY(!store.hasPin());
    QVERIFY(!store.match(QStringLiteral("")));
    QString why;
    QVERIFY(store.setStaffPin(QStringLiteral("小王"), QStringLiteral("739150"), &why));
    QVERIFY(store.hasPin());
    QVERIFY(path.startsWith(home.filePath(QStringLiteral("Data/"))));

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Kept to compare with the file written later for the same name and PIN.
    const QByteArray first = f.readAll();
    f.close();
    QVERIFY(!first.contains("739150"));
    // On Windows Qt's permissions stand for the read-only attribute only;
    // other users are kept out by the home's folder there.
#ifndef Q_OS_WIN
    QCOMPARE(f.permissions() & kOthers, QFileDevice::Permissions());
#endif
    // Shutting others out must not go so far that the desk cannot read its own file at the next
    // start.
    QVERIFY(f.permissions() & QFileDevice::ReadOwner);

    QCOMPARE(store.match(QStringLiteral("739150")), std::optional<QString>(QStringLiteral("小王")));
    // One PIN differs in the last digit, the next is the right one cut short by a digit. Neither
    // may match, so the whole PIN has to be compared.
    QVERIFY(!store.match(QStringLiteral("739151")));
    QVERIFY(!store.match(QStringLiteral("73915")));
    // Read back by a new store, as at the next start.
    PinStore again(path);
    QCOMPARE(again.match(QStringLiteral("739150")), std::optional<QString>(QStringLiteral("小王")));
    // The same PIN again: a new salt, a different file.
    QVERIFY(again.setStaffPin(QStringLiteral("小王"), QStringLiteral("739150"), &why));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Equal bytes would mean the salt was reused, and then the file would show that a PIN had
    // stayed the same.
    QVERIFY(f.readAll() != first);
    f.close();
#ifndef Q_OS_WIN
    // Checked again because the second save replaces a file that already existed. Narrow
    // permissions given only to a first file would pass the check above and fail here.
    QCOMPARE(f.permissions() & kOthers, QFileDevice::Permissions());
#endif
}

// The lock-out counts a phone's address once, however the web server wrote
// it, and never keeps more than 64 characters of it.
void TestPhoneRules::peerAddressCountsOnce_data()
{
    QTest::addColumn<QByteArray>("peer");
    QTest::addColumn<QString>("counted");
    QTest::newRow("IPv4") << QByteArray("10.1.2.3") << "10.1.2.3";
    // The same phone can be reported in either form, depending on the kind of socket it came in
    // on. Counted as two addresses it would get two sets of tries.
    QTest::newRow("IPv4 mapped into IPv6") << QByteArray("::ffff:10.1.2.3") << "10.1.2.3";
    QTest::newRow("IPv6") << QByteArray("fe80::1") << "fe80::1";
    QTest::newRow("IPv6 with its zone") << QByteArray("fe80::1%eth0") << "fe80::1";
    // The peer is 205 characters long, 5 and then 200, yet nothing of the zone may be left.
    // Otherwise a changed zone would make a new address with a fresh count.
    QTest::newRow("a zone of any length") << (QByteArray("::ff%") + QByteArray(200, 'f')) << "::ff";
    // Text that is no address is still counted, by its first 64 characters, so 100 come back as
    // 64.
    QTest::newRow("not an address") << QByteArray(100, 'x') << QString(64, QLatin1Char('x'));
}

void TestPhoneRules::peerAddressCountsOnce()
{
    QFETCH(QByteArray, peer);
    QFETCH(QString, counted);
    QCOMPARE(bv::server::phone::addressText(peer), counted);
}

void TestPhoneRules::pinMustBeFourToEightDigits_data()
{
    // The two flags differ for 4 and 5 digits only: 4 to 8 digits may sign in, 6 to 8 may be set.
    // The rows sit on both sides of each limit, with 3 and 9 digits refused for both.
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("signsIn");     // may sign in (a PIN kept from before may be short)
    QTest::addColumn<bool>("settable");    // may be set now
    QTest::newRow("4 digits") << QStringLiteral("0000") << true << false;
    QTest::newRow("5 digits") << QStringLiteral("00000") << true << false;
    QTest::newRow("6 digits") << QStringLiteral("000000") << true << true;
    QTest::newRow("8 digits") << QStringLiteral("12345678") << true << true;
    QTest::newRow("3 digits") << QStringLiteral("123") << false << false;
    QTest::newRow("9 digits") << QStringLiteral("123456789") << false << false;
    QTest::newRow("letter") << QStringLiteral("12a456") << false << false;
    QTest::newRow("blank inside") << QStringLiteral("123 456") << false << false;
    // A PIN is not trimmed: the blank makes it wrong instead of being dropped.
    QTest::newRow("blank around") << QStringLiteral(" 123456") << false << false;
    // QChar::isDigit accepts these characters, so a check built on it would let them through. Only
    // the plain digits 0 to 9 count.
    QTest::newRow("full-width digits") << QStringLiteral("１２３４５６") << false << false;
    QTest::newRow("empty") << QString() << false << false;
}

void TestPhoneRules::pinMustBeFourToEightDigits()
{
    QFETCH(QString, pin);
    QFETCH(bool, signsIn);
    QFETCH(bool, settable);
    QCOMPARE(bv::server::desk::isPhonePinText(pin), signsIn);
    QCOMPARE(bv::server::desk::isNewPhonePinText(pin), settable);
    bv::test::TempHome home;
    // A new home for each row, so a PIN found below can only come from this row.
    PinStore store(PinStore::pathForHome(home.path()));
    QString why;
    // The store applies the rule for new PINs itself and does not lean on the settings group
    // having asked first. A refused PIN leaves no file at all, which the last line checks.
    QCOMPARE(store.setStaffPin(QStringLiteral("小王"), pin, &why), settable);
    QCOMPARE(store.hasPin(), settable);
    QCOMPARE(QFile::exists(store.filePath()), settable);
}

// The single PIN of an earlier desk goes on working, short as it may be,
// as one person's; the next change writes the list, and no two people may
// share a PIN.
void TestPhoneRules::earlierPinFileKeepsWorking()
{
    bv::test::TempHome home;
    // This test writes the PIN file by hand, and QFile does not create a missing folder.
    QVERIFY(home.makeData());
    const QString path = PinStore::pathForHome(home.path());
    // A fixed salt lets the test work out the key itself, as the desk did when that PIN was set.
    const QByteArray salt(16, 's');
    // The hash, the 20000 rounds and the salt must agree with the fields written below, since the
    // store can only derive the key again from what the file says.
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "4711", salt, 20000, 32);
    {
        // The file lives in a block of its own, so it is flushed and closed before the store reads
        // it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("kdf"), QStringLiteral("pbkdf2-sha256")},
                                          {QStringLiteral("iterations"), 20000},
                                          {QStringLiteral("salt"), QString::fromLatin1(salt.toBase64())},
                                          {QStringLiteral("key"), QString::fromLatin1(key.toBase64())}})
                    .toJson());
    }
    PinStore store(path);
    // The old format has no name in it, so the store supplies "员工". That name is then used like
    // any other, for the removal below too.
    QCOMPARE(store.match(QStringLiteral("4711")), std::optional<QString>(QStringLiteral("员工")));
    QCOMPARE(store.staff().size(), 1);
    // The old file does not say how long its PIN is, and a derived key cannot tell. 0 stands for
    // not known, and the text for the staff must then carry the reminder about short PINs.
    QCOMPARE(store.staff().first().digits, 0);
    MapStore sysSet;
    PhoneSettings settings(sysSet, store);
    QVERIFY2(settings.staffText().contains(QStringLiteral("少于 6 位的 PIN 仍可使用")), qPrintable(settings.staffText()));

    QString why;
    QVERIFY(store.setStaffPin(QStringLiteral("小李"), QStringLiteral("202420"), &why));
    // The PIN alone says who is signing in, so one PIN for two people could not be told apart. The
    // refusal has to name the person who already holds it.
    QVERIFY(!store.setStaffPin(QStringLiteral("小张"), QStringLiteral("202420"), &why));
    QVERIFY2(why.contains(QStringLiteral("小李")), qPrintable(why));
    PinStore again(path);
    // A second store reads only the file, which shows that the old entry was carried into the list
    // and not just kept in memory.
    QCOMPARE(again.match(QStringLiteral("4711")), std::optional<QString>(QStringLiteral("员工")));
    QCOMPARE(again.match(QStringLiteral("202420")), std::optional<QString>(QStringLiteral("小李")));
    QVERIFY(!again.match(QStringLiteral("000000")));
    QStringList names;
    for (const auto &s : again.staff())
        names << s.name;
    // The carried-over person stays first and the added one follows, so the list keeps the order
    // of entry.
    QCOMPARE(names, (QStringList{QStringLiteral("员工"), QStringLiteral("小李")}));

    QVERIFY(again.removeStaff(QStringLiteral("员工"), &why));
    // Asked of a new store, so the removal must have reached the file.
    QVERIFY(!PinStore(path).match(QStringLiteral("4711")));
    // Only new PINs left: no reminder.
    QVERIFY(!PhoneSettings(sysSet, again).staffText().contains(QStringLiteral("少于")));
}

void TestPhoneRules::damagedPinFileCountsAsNoPin()
{
    bv::test::TempHome home;
    QVERIFY(home.makeData());
    // The log is shared by the whole process, so it is pointed at this home before anything can be
    // reported.
    bv::common::log::ProblemLog::instance().setFile(bv::common::log::logPathForHome(home.path()));
    // Must be connected before the stores read the file, or their reports would be missed.
    QSignalSpy reported(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
    const QString path = PinStore::pathForHome(home.path());
    // The first content is no JSON at all. The second is well-formed and has the four fields of
    // the earlier format, so it has to be turned down for their values, such as 1 iteration where
    // the earlier file had 20000.
    for (const QByteArray &content :
         {QByteArray("not json"), QByteArray(R"({"kdf":"pbkdf2-sha256","iterations":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA==","key":"AAAA"})")}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        PinStore store(path);
        QVERIFY(!store.hasPin());
        QVERIFY(!store.match(QStringLiteral("1234")));
    }
    // Two damaged files, two reports, although each store was asked both hasPin and match. The
    // damage is not told again at every question.
    QCOMPARE(reported.size(), 2);
    QVERIFY(reported.first().first().toString().contains(QStringLiteral("重新设置 PIN")));
}

void TestPhoneRules::sessionsAreRandomAndLastAShift()
{
    PhoneSessions sessions;
    qint64 now = 0;
    // The clock reads the local variable by reference, so setting now moves the sessions' time
    // without any waiting.
    sessions.setClock([&] { return now; });
    QSet<QByteArray> seen;
    for (int i = 0; i < 50; ++i) {
        const QByteArray token = sessions.open();
        // 64 hex digits carry 32 bytes.
        QCOMPARE(token.size(), 64);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(token)).hasMatch());
        QVERIFY(!seen.contains(token));
        seen.insert(token);
    }
    // Any token will do, since all 50 were opened at time 0.
    const QByteArray token = *seen.cbegin();
    QVERIFY(sessions.isValid(token));
    QVERIFY(!sessions.isValid(QByteArray(64, '0')));
    // Opened at 0, a session holds up to kSessionMs - 1 and has ended at exactly kSessionMs.
    now = PhoneSessions::kSessionMs - 1;
    QVERIFY(sessions.isValid(token));
    now = PhoneSessions::kSessionMs;
    QVERIFY(!sessions.isValid(token));
    const QByteArray fresh = sessions.open();
    // 51 sessions were opened in all. Without the clearing, tokens nobody uses any more would pile
    // up while the desk runs.
    QCOMPARE(sessions.count(), 1);   // the ended ones are gone
    sessions.close(fresh);
    QVERIFY(!sessions.isValid(fresh));
}

void TestPhoneRules::lockOutCountsPerAddress()
{
    PhoneSessions s;
    qint64 now = 0;
    s.setClock([&] { return now; });
    const QString a = QStringLiteral("192.168.0.5");
    // Begins with the whole text of the first address, so a comparison by prefix would lock this
    // one as well.
    const QString b = QStringLiteral("192.168.0.50");
    // noteFailure returns true only for the failure that starts a lock. After four of the five
    // tries it is still false and one try is left.
    for (int i = 0; i < 4; ++i)
        QVERIFY(!s.noteFailure(a));
    QCOMPARE(s.triesLeft(a), 1);
    // The right PIN clears the count.
    s.noteSuccess(a);
    QCOMPARE(s.triesLeft(a), 5);
    for (int i = 0; i < 4; ++i)
        QVERIFY(!s.noteFailure(a));
    // The fifth failure in a row. The four from before the success do not count, or the lock would
    // have come in the loop above.
    QVERIFY(s.noteFailure(a));
    QVERIFY(s.isLocked(a));
    QVERIFY(!s.isLocked(b));
    QCOMPARE(s.triesLeft(b), 5);
    // The lock began at 0, so it still holds at kLockMs - 1 and is over at kLockMs.
    now += PhoneSessions::kLockMs - 1;
    QVERIFY(s.isLocked(a));
    now += 1;
    QVERIFY(!s.isLocked(a));
    // After the lock the count starts from nothing: this is failure one of five and leaves 4.
    QVERIFY(!s.noteFailure(a));
    QCOMPARE(s.triesLeft(a), 4);
}

void TestPhoneRules::settingsSave_data()
{
    // pinBefore gives 小王 the PIN 555555 first. The next four columns are what is typed into the
    // group, and applyWorks says whether the page can start on a new port. For a refusal, message
    // holds only the start of the expected text.
    QTest::addColumn<bool>("pinBefore");
    QTest::addColumn<bool>("enable");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("applyWorks");
    QTest::addColumn<QString>("message");   // "" = saved
    QTest::newRow("enable with new PIN") << false << true << "9080" << "小王" << "123456" << true << "";
    // Name and PIN both left blank mean that the staff stay as they are.
    QTest::newRow("enable keeping PIN") << true << true << "9081" << "" << "" << true << "";
    QTest::newRow("new person") << true << true << "9081" << "小李" << "654321" << true << "";
    QTest::newRow("disable without PIN") << false << false << "9080" << "" << "" << true << "";
    // Only switching on needs a PIN to exist; the row above switches off without one.
    QTest::newRow("enable without any PIN") << false << true << "9080" << "" << "" << true << "请先填写员工姓名并设置 6 到 8 位数字的 PIN。";
    QTest::newRow("short PIN") << true << true << "9080" << "小王" << "1234" << true << "新的 PIN 必须是 6 到 8 位数字！";
    QTest::newRow("letters in PIN") << true << true << "9080" << "小王" << "12ab56" << true << "新的 PIN 必须是 6 到 8 位数字！";
    QTest::newRow("PIN without name") << true << true << "9080" << "" << "123456" << true << "员工姓名必须是";
    QTest::newRow("name without PIN") << true << true << "9080" << "小李" << "" << true << "请为小李输入新的 PIN。";
    QTest::newRow("blank port") << true << true << " " << "" << "" << true << "手机服务页端口不能为空！";
    QTest::newRow("port 0") << true << true << "0" << "" << "" << true << "手机服务页端口必须是1到65535之间的整数！";
    // One more than a port can hold. Squeezed into 16 bits it would become 0, so the range must be
    // checked before the conversion.
    QTest::newRow("port too big") << true << true << "65536" << "" << "" << true << "手机服务页端口必须是1到65535之间的整数！";
    QTest::newRow("desk's own port") << true << true << "9000" << "" << "" << true << "手机服务页端口不能与服务端端口 9000 相同！";
    // All the input is valid here, so the refusal comes from starting the page and not from the
    // checks before it.
    QTest::newRow("port taken") << true << true << "9080" << "小王" << "123456" << false << "手机服务页无法在端口 9080 上启动";
}

// Every refusal stores nothing: the switch, the port and the PINs are as
// before, and a page that could not start on the new port runs as before.
void TestPhoneRules::settingsSave()
{
    QFETCH(bool, pinBefore);
    QFETCH(bool, enable);
    QFETCH(QString, port);
    QFETCH(QString, name);
    QFETCH(QString, pin);
    QFETCH(bool, applyWorks);
    QFETCH(QString, message);

    bv::test::TempHome home;
    bv::common::log::ProblemLog::instance().setFile(bv::common::log::logPathForHome(home.path()));
    bv::common::ui::ScriptedMessages boxes;
    bv::common::ui::setMessages(&boxes);
    MapStore store;
    store.values.insert(QStringLiteral("启用手机服务页"), QStringLiteral("1"));
    store.values.insert(QStringLiteral("手机服务页端口"), QStringLiteral("9070"));
    // A copy of its own: later inserts into the store do not change it.
    const auto storedBefore = store.values;
    PinStore pins(PinStore::pathForHome(home.path()));
    QString why;
    if (pinBefore)
        QVERIFY(pins.setStaffPin(QStringLiteral("小王"), QStringLiteral("555555"), &why));
    QList<PhoneConfig> applied;
    // Stands in for starting the page. Port 9070, where the page ran before, always opens, so
    // putting the old settings back can succeed even in the row where the new port fails.
    PhoneSettings settings(store, pins, [&](const PhoneConfig &c, QString *error) {
        applied.append(c);
        if (!applyWorks && c.port != 9070) {
            *error = QStringLiteral("手机服务页无法在端口 %1 上启动：端口已被其他程序占用。").arg(c.port);
            return false;
        }
        return true;
    });
    settings.setDeskPort([] { return quint16(9000); });

    const bool saved = settings.save(enable, port, name, pin);
    // Taken back before the checks, because a failing check returns at once and would leave the
    // global pointer on a local object.
    bv::common::ui::setMessages(nullptr);
    // One box for each save, whether it says saved or refused.
    QCOMPARE(boxes.shown.size(), 1);
    if (message.isEmpty()) {
        QVERIFY(saved);
        QCOMPARE(boxes.shown.first().kind, QStringLiteral("info"));
        QCOMPARE(store.values.value(QStringLiteral("启用手机服务页")), enable ? QStringLiteral("1") : QStringLiteral("0"));
        // Stored as typed but for blanks at the ends.
        QCOMPARE(store.values.value(QStringLiteral("手机服务页端口")), port.trimmed());
        QCOMPARE(applied.size(), 1);
        QCOMPARE(applied.first().enabled, enable);
        QCOMPARE(applied.first().port, port.toUShort());
        QCOMPARE(settings.load().enabled, enable);
        QCOMPARE(settings.load().port, port.toUShort());
        if (!pin.isEmpty())
            QCOMPARE(PinStore(pins.filePath()).match(pin), std::optional<QString>(name));
        // Adding a person or leaving the staff alone must not touch 小王's PIN.
        if (pinBefore && name != QLatin1String("小王"))
            QCOMPARE(PinStore(pins.filePath()).match(QStringLiteral("555555")), std::optional<QString>(QStringLiteral("小王")));
        return;
    }
    QVERIFY(!saved);
    QCOMPARE(boxes.shown.first().kind, QStringLiteral("error"));
    QVERIFY2(boxes.shown.first().text.startsWith(message), qPrintable(boxes.shown.first().text));
    QCOMPARE(store.values, storedBefore);
    QCOMPARE(pins.hasPin(), pinBefore);
    // In several refused rows a new PIN was typed for 小王. The old one has to go on working, and it
    // is read from the file, not from memory.
    if (pinBefore)
        QCOMPARE(PinStore(pins.filePath()).match(QStringLiteral("555555")), std::optional<QString>(QStringLiteral("小王")));
    // Refused by the checks: the running page was never touched.
    if (applyWorks) {
        QVERIFY(applied.isEmpty());
    } else {
        // Tried, then put back as it ran; the port that would not open is
        // on the problem log too.
        QCOMPARE(applied.size(), 2);
        // The first call was for 9080 and failed, the second restores 9070.
        QCOMPARE(applied.last().port, quint16(9070));
        QCOMPARE(bv::common::log::ProblemLog::instance().lastReport(), boxes.shown.first().text);
    }
}

void TestPhoneRules::settingsStoredPortReadBack()
{
    MapStore store;
    // There is no such file, and load does not need one: the switch and the port come from the
    // settings store alone.
    PinStore pins(QStringLiteral("/nonexistent/PhonePin.json"));
    PhoneSettings settings(store, pins);
    // With nothing stored the page is off and the port is 9080.
    QCOMPARE(settings.load().enabled, false);
    QCOMPARE(settings.load().port, quint16(9080));
    store.values.insert(QStringLiteral("启用手机服务页"), QStringLiteral("1"));
    store.values.insert(QStringLiteral("手机服务页端口"), QStringLiteral("8088"));
    QCOMPARE(settings.load().enabled, true);
    QCOMPARE(settings.load().port, quint16(8088));
    // Text that is not wholly a number falls back to 9080; it is not read as 80.
    store.values.insert(QStringLiteral("手机服务页端口"), QStringLiteral("80a"));
    QCOMPARE(settings.load().port, quint16(9080));
}

// Saved through the desk's real store, the PIN is found nowhere in the
// database file, which any machine's queries can read.
void TestPhoneRules::pinNeverReachesTheDatabase()
{
    bv::test::TempHome home;
    auto db = bv::server::data::Database::openHome(home.path());
    bv::server::desk::DatabaseSysSetStore store(*db);
    PinStore pins(PinStore::pathForHome(home.path()));
    bv::common::ui::ScriptedMessages boxes;
    bv::common::ui::setMessages(&boxes);
    // Starting the page is made to succeed, so the save runs to its end without a server.
    PhoneSettings settings(store, pins, [](const PhoneConfig &, QString *) { return true; });
    QVERIFY(settings.save(true, QStringLiteral("9080"), QStringLiteral("小王"), QStringLiteral("739150")));
    bv::common::ui::setMessages(nullptr);
    // Looks for the digits in the contents and for a setting with PIN in its name, so a PIN stored
    // in another form under such a name would be found too.
    QCOMPARE(db->scalar("select count(*) from SysSet where SSCONTENT like '%739150%' or SSNAME like '%PIN%'").toInt(), 0);
    QCOMPARE(db->scalar("select SSCONTENT from SysSet where SSNAME = '启用手机服务页'").toString(), QStringLiteral("1"));
    // Closes the database before its files are read as plain bytes. The settings store was built
    // on it, so neither may be used from here on.
    db.reset();
    // Goes through the whole folder and not just the database file, so files kept beside it are
    // searched as well. The PIN file is left out because the first test looks into it.
    for (const QString &name : QDir(home.filePath(QStringLiteral("Data"))).entryList(QDir::Files)) {
        if (name == QLatin1String("PhonePin.json"))
            continue;
        QFile f(home.filePath(QStringLiteral("Data/") + name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(!f.readAll().contains("739150"), qPrintable(name));
    }
}

// Runs without a GUI, so no display is needed. The class is declared in a .cpp file, which is why
// its moc output has to be included below.
QTEST_GUILESS_MAIN(TestPhoneRules)
#include "tst_phone_rules.moc"
