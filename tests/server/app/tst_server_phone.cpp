// The staff's phone page as the desk program runs it: started at start-up
// as stored, its settings group on the settings page saving, starting,
// moving and stopping it, and what the desk is told when it cannot start.

#include "mainwindowfixture.h"

#include "server/app/phonehost.h"
#include "server/desk/settingspage.h"
#include "server/phone/pinstore.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using bv::server::app::ServerProgram;
using bv::server::phone::PinStore;

using namespace bv::server::app::test;

namespace {

// The status of GET / on the port, 0 when nothing answered.
int pageStatus(quint16 port)
{
    // Declared before the reply and so destroyed after it: the reply must be deleted while its
    // manager still exists.
    QNetworkAccessManager nam;
    // A proxy set on the machine could answer in place of the desk or refuse the loopback address,
    // and the status would then say nothing about the phone page.
    nam.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))));
    // A reply that has already finished does not send finished() again, and waiting for it would
    // use up the whole time limit.
    if (!reply->isFinished())
        QSignalSpy(reply.get(), &QNetworkReply::finished).wait(bv::test::kWaitMs);
    // Without an HTTP answer the attribute is an invalid QVariant, which toInt() turns into 0. A
    // refused connection and a wait that ran out both end here, which is how the tests see that a
    // port is no longer served.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

// Runs the whole ServerProgram over a temporary home and checks the phone page from three sides:
// the state of its service, a real HTTP request, and what is kept in the settings table and the
// PIN store. Settings and PINs meant for start-up are written before start(), which reads them.
// From then on the tests work the widgets of the settings page as the desk would, and look at the
// message boxes and the problem text for what the desk is told.
class TestServerPhone : public QObject, public MainWindowFixture {
    Q_OBJECT
private slots:
    void init() { setUpHome(); }
    void cleanup() { tearDown(); }

    void servedAtStartWhenStored()
    {
        anyPort();
        // Chosen first, because the same number has to go into the settings and later be compared
        // with the port the service really runs on.
        const quint16 phonePort = bv::test::freePort();
        store({{"启用手机服务页", "1"}, {"手机服务页端口", QString::number(phonePort)}});
        QString why;
        // Written straight into the store of this home before the program starts, so that the page
        // has a person who can log on. The settings page itself refuses to switch the phone page
        // on without one.
        QVERIFY(PinStore(PinStore::pathForHome(home())).setStaffPin(QStringLiteral("小王"), QStringLiteral("246800"), &why));

        ServerProgram program({"--home", home()});
        QVERIFY(program.start());
        QVERIFY(program.phone()->service().isRunning());
        QCOMPARE(program.phone()->service().port(), phonePort);
        // isRunning() is only the service's own word; the request shows that the page can really
        // be fetched.
        QCOMPARE(pageStatus(phonePort), 200);
        auto *page = program.mainWindow()->settingsPage();
        QVERIFY(!page->findChild<QGroupBox *>("grpPhone")->isHidden());
        QVERIFY(page->findChild<QCheckBox *>("cbxPhone")->isChecked());
        QCOMPARE(page->findChild<QLineEdit *>("edtPhonePort")->text(), QString::number(phonePort));
        // A PIN exists for this home, yet the box stays empty: the page does not show that one is
        // set, and what is typed there is masked.
        QVERIFY(page->findChild<QLineEdit *>("edtPhonePin")->text().isEmpty());
        QCOMPARE(page->findChild<QLineEdit *>("edtPhonePin")->echoMode(), QLineEdit::Password);
        QVERIFY(boxes.shown.isEmpty());
    }

    // With nothing stored the service stays off, and 9080 is only the suggestion shown in the port
    // box.
    void offByDefault()
    {
        anyPort();
        ServerProgram program({"--home", home()});
        QVERIFY(program.start());
        QVERIFY(!program.phone()->service().isRunning());
        auto *page = program.mainWindow()->settingsPage();
        QVERIFY(!page->findChild<QCheckBox *>("cbxPhone")->isChecked());
        QCOMPARE(page->findChild<QLineEdit *>("edtPhonePort")->text(), QStringLiteral("9080"));
    }

    // Enabling from the settings page: refused without a PIN, then saved
    // with one, served at once, moved, and switched off.
    void savedFromTheSettingsPage()
    {
        anyPort();
        ServerProgram program({"--home", home()});
        QVERIFY(program.start());
        auto *page = program.mainWindow()->settingsPage();
        // Kept over all the saves below, so the test relies on them starting, moving and stopping
        // this one service.
        auto &service = program.phone()->service();
        const quint16 first = bv::test::freePort();

        page->findChild<QCheckBox *>("cbxPhone")->setChecked(true);
        page->findChild<QLineEdit *>("edtPhonePort")->setText(QString::number(first));
        page->findChild<QPushButton *>("btnPhoneSave")->click();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.last().text, QStringLiteral("请先填写员工姓名并设置 6 到 8 位数字的 PIN。"));
        QVERIFY(!service.isRunning());
        // The refusal comes before anything is written. A stored "1" without a PIN would otherwise
        // be found at the next start.
        QCOMPARE(program.services()->database().loadSysSet(QStringLiteral("启用手机服务页")), QString());

        page->findChild<QLineEdit *>("edtPhoneStaff")->setText(QStringLiteral("小王"));
        page->findChild<QLineEdit *>("edtPhonePin")->setText(QStringLiteral("135790"));
        page->findChild<QPushButton *>("btnPhoneSave")->click();
        QCOMPARE(boxes.shown.last().kind, QStringLiteral("info"));
        QVERIFY(service.isRunning());
        QCOMPARE(pageStatus(first), 200);
        // Both boxes are emptied after a successful save and the name moves to the label. The next
        // save can therefore change the port alone, with no name or PIN typed again.
        QVERIFY(page->findChild<QLineEdit *>("edtPhonePin")->text().isEmpty());
        QVERIFY(page->findChild<QLineEdit *>("edtPhoneStaff")->text().isEmpty());
        QVERIFY(page->findChild<QLabel *>("lblPhoneStaff")->text().contains(QStringLiteral("小王")));
        // Opens the store anew from the home, so the match is made against what was saved, not
        // against something the page still holds.
        QCOMPARE(PinStore(PinStore::pathForHome(home())).match(QStringLiteral("135790")),
                 std::optional<QString>(QStringLiteral("小王")));
        QCOMPARE(program.services()->database().loadSysSet(QStringLiteral("启用手机服务页")), QStringLiteral("1"));

        // Asked for while the service still holds the first port, so the second is a different
        // one.
        const quint16 second = bv::test::freePort();
        page->findChild<QLineEdit *>("edtPhonePort")->setText(QString::number(second));
        page->findChild<QPushButton *>("btnPhoneSave")->click();
        QCOMPARE(service.port(), second);
        QCOMPARE(pageStatus(second), 200);
        // Nothing answers on the old port, so the service has moved and does not listen on both.
        QCOMPARE(pageStatus(first), 0);

        // The desk's own port is refused and stores nothing; the page goes
        // on where it was.
        page->findChild<QLineEdit *>("edtPhonePort")->setText(QString::number(program.services()->core().serverPort()));
        page->findChild<QPushButton *>("btnPhoneSave")->click();
        QCOMPARE(boxes.shown.last().kind, QStringLiteral("error"));
        QCOMPARE(service.port(), second);
        QCOMPARE(program.services()->database().loadSysSet(QStringLiteral("手机服务页端口")), QString::number(second));

        // "删除员工" of the last person, after the question.
        boxes.answers.append(bv::common::ui::Answer::Yes);
        // The name box was emptied by the save that added him, so the name has to be typed again
        // to say who is removed.
        page->findChild<QLineEdit *>("edtPhoneStaff")->setText(QStringLiteral("小王"));
        page->findChild<QPushButton *>("btnPhoneStaffRemove")->click();
        QCOMPARE(boxes.shown.last().kind, QStringLiteral("info"));
        QVERIFY(!PinStore(PinStore::pathForHome(home())).hasPin());

        // The box was last set to the desk's own port, which was refused; a valid one goes back
        // in, so that this save is about the tick alone. It also shows that switching off needs no
        // PIN, as the last person has just been removed.
        page->findChild<QLineEdit *>("edtPhonePort")->setText(QString::number(second));
        page->findChild<QCheckBox *>("cbxPhone")->setChecked(false);
        page->findChild<QPushButton *>("btnPhoneSave")->click();
        QVERIFY(!service.isRunning());
        QCOMPARE(pageStatus(second), 0);
    }

    // A port another program holds: at start-up the problem log says so and
    // the desk goes on; saved from the page, a box says so as well. Started
    // on a free port, the problem leaves the status line.
    void portTakenIsTold()
    {
        anyPort();
        // Holds the port to the end of the test, so that both the start and the first save run
        // into it. Only the move to another port at the end can succeed.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::Any, 0));
        store({{"启用手机服务页", "1"}, {"手机服务页端口", QString::number(taken.serverPort())}});
        QString why;
        QVERIFY(PinStore(PinStore::pathForHome(home())).setStaffPin(QStringLiteral("小王"), QStringLiteral("246800"), &why));

        ServerProgram program({"--home", home()});
        // The start succeeds although the phone page could not. This differs from the desk's own
        // listener, whose failure ends the start-up.
        QVERIFY(program.start());
        QVERIFY(!program.phone()->service().isRunning());
        const QString text = QStringLiteral("手机服务页无法在端口 %1 上启动").arg(taken.serverPort());
        QVERIFY2(program.mainWindow()->problemText().contains(text), qPrintable(program.mainWindow()->problemText()));
        QVERIFY(boxes.shown.isEmpty());

        // Nothing on the page was changed, so this save tries the same taken port again. At
        // start-up the problem text was enough, but someone who has just pressed the button gets a
        // box as well.
        program.mainWindow()->settingsPage()->findChild<QPushButton *>("btnPhoneSave")->click();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.last().kind, QStringLiteral("error"));
        QVERIFY(boxes.shown.last().text.contains(text));
        QVERIFY(program.mainWindow()->problemText().contains(text));

        program.mainWindow()->settingsPage()->findChild<QLineEdit *>("edtPhonePort")->setText(QString::number(bv::test::freePort()));
        program.mainWindow()->settingsPage()->findChild<QPushButton *>("btnPhoneSave")->click();
        QCOMPARE(boxes.shown.last().kind, QStringLiteral("info"));
        QVERIFY(program.phone()->service().isRunning());
        // The text names the old port, so this checks that this very message is gone, not that the
        // status line is empty.
        QVERIFY2(!program.mainWindow()->problemText().contains(text), qPrintable(program.mainWindow()->problemText()));
    }
};

QTEST_MAIN(TestServerPhone)
#include "tst_server_phone.moc"
