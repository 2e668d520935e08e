// About box: texts, layout order, the memory and system lines, and that the
// figures are those taken when the box was created.

#include "common/about/aboutdialog.h"
#include "tests/support/children.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace bv::common;
using bv::test::child;

// Checks two text helpers on made-up values, then builds real boxes for both programs and reads
// the child widgets by name. The helper tests use a data table or a fixed string, so they don't
// depend on the machine; the box tests compare with what the platform functions report here.
// Positions are compared after the box has been shown, because the layout has placed the children
// by then. No box is shared between tests, and each is built on the test's own stack.
class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void memoryLine_data();
    void memoryLine();
    void systemLine();
    void serverBox();
    void clientBoxHasProgramLine();
    void figuresTakenOnce();
};

void TestAbout::memoryLine_data()
{
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint32>("load");
    QTest::addColumn<QString>("line");
    const quint64 MB = 1048576;
    // One byte short of 2048 MB: 2047 * 1048576 + 1048575 bytes, divided as whole numbers, gives
    // 2047, where rounding to the nearest would give 2048.
    QTest::newRow("rounded down") << quint64(2047 * MB + MB - 1) << 38u << QStringLiteral("系统内存：2047MB  使用率：38%");
    QTest::newRow("exact") << quint64(16384 * MB) << 100u << QStringLiteral("系统内存：16384MB  使用率：100%");
    QTest::newRow("below one megabyte") << quint64(MB - 1) << 0u << QStringLiteral("系统内存：0MB  使用率：0%");
    // 8388608 MB is 2^43 bytes. Cut to 32 bits, that total would become 0, so the row fails if the
    // byte count loses its upper half on the way.
    QTest::newRow("beyond 4 GiB of megabytes") << quint64(8) * 1024 * 1024 * MB << 7u
                                               << QStringLiteral("系统内存：8388608MB  使用率：7%");
}

void TestAbout::memoryLine()
{
    QFETCH(quint64, total);
    QFETCH(quint32, load);
    QFETCH(QString, line);
    bv::common::platform::MemoryStatus s;
    s.totalPhys = total;
    s.memoryLoad = load;
    // Half the memory is free in each row, yet no row expects 50%. The percentage must therefore
    // come from memoryLoad and not be worked out from availPhys.
    s.availPhys = total / 2;
    QCOMPARE(aboutMemoryLine(s), line);
}

void TestAbout::systemLine()
{
    QCOMPARE(aboutSystemLine(QStringLiteral("Windows XP(Build 2600:)")),
             QStringLiteral("操作系统：Windows XP(Build 2600:)"));
}

void TestAbout::serverBox()
{
    AboutDialog box(AboutDialog::Program::Server);
    QCOMPARE(box.windowTitle(), QStringLiteral("关于本程序"));
    QVERIFY(box.isModal());
    QCOMPARE(box.size(), QSize(442, 227));
    QCOMPARE(box.minimumSize(), box.maximumSize());   // fixed border
    auto *labTitle = child<QLabel>(&box, "labTitle");
    auto *labSubTitle = child<QLabel>(&box, "labSubTitle");
    auto *labVersion = child<QLabel>(&box, "labVersion");
    auto *labSystem = child<QLabel>(&box, "labSystem");
    auto *labMemory = child<QLabel>(&box, "labMemory");
    auto *btnOK = child<QPushButton>(&box, "btnOK");

    QCOMPARE(labTitle->text(), QStringLiteral("BellVoice"));
    QCOMPARE(labTitle->font().family(), QStringLiteral("楷体_GB2312"));
    QCOMPARE(labTitle->font().pixelSize(), 23);
    QVERIFY(labTitle->font().bold());
    QCOMPARE(labSubTitle->text(), QStringLiteral("网吧语音呼叫与点单系统 · BellVoice 项目组"));
    QCOMPARE(labSubTitle->font().family(), QStringLiteral("宋体"));
    QCOMPARE(labSubTitle->font().pixelSize(), 13);
    // The packages' version, from the build.
    QCOMPARE(labVersion->text(), QStringLiteral("版本：" BV_PACKAGE_VERSION));
    // Null is the right answer here, so findChild is asked directly. The program line belongs to
    // the client's box.
    QVERIFY(!box.findChild<QLabel *>(QStringLiteral("labProgram")));
    QCOMPARE(btnOK->text(), QStringLiteral("确定"));

    QCOMPARE(labSystem->text(), QStringLiteral("操作系统：") + bv::common::platform::systemText());
    // The label's prefix alone is 5 characters, so a longer text means the system's name was not
    // empty.
    QVERIFY(labSystem->text().size() > 5);
    const QRegularExpression shape(QStringLiteral("^系统内存：(\\d+)MB  使用率：(\\d+)%$"));
    const auto m = shape.match(labMemory->text());
    QVERIFY2(m.hasMatch(), qPrintable(labMemory->text()));
    // The total is read a second time and must agree, since installed memory stays the same
    // between the two calls. The load may change from moment to moment, so it is only held to at
    // most 100.
    QCOMPARE(m.captured(1).toULongLong(), bv::common::platform::memoryStatus().totalPhys / 1048576u);
    QVERIFY(m.captured(1).toULongLong() > 0);
    QVERIFY(m.captured(2).toUInt() <= 100);

    // The picture: a sunken frame 150 px wide (155 less the margin) on the
    // left, drawn from the bundled picture.
    QVERIFY(!QImage(QStringLiteral(":/about/logo.png")).isNull());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto *panPicture = child<QFrame>(&box, "panPicture");
    QCOMPARE(panPicture->width(), 150);
    QCOMPARE(panPicture->x(), 5);
    QCOMPARE(panPicture->frameShadow(), QFrame::Sunken);
    QVERIFY(labTitle->x() > panPicture->geometry().right());
    QVERIFY(labTitle->y() < labSubTitle->y());
    QVERIFY(labSubTitle->y() < labVersion->y());
    QVERIFY(labVersion->y() < labSystem->y());
    QVERIFY(labSystem->y() < labMemory->y());
    QVERIFY(btnOK->y() > labMemory->y());
    // With the box 442 px wide, the button's right edge must lie beyond 412, which puts it in the
    // right-hand corner.
    QVERIFY(btnOK->geometry().right() > box.width() - 30);
    // The picture is actually painted (not a flat frame).
    const QImage pic = panPicture->grab().toImage();
    // Samples a grid of every seventh pixel, starting 10 px in to miss the frame's left and top
    // edges. A flat frame would give its background and perhaps a few border shades, so more than
    // five colours means a picture was drawn.
    QSet<QRgb> colours;
    for (int y = 10; y < pic.height(); y += 7)
        for (int x = 10; x < pic.width(); x += 7)
            colours.insert(pic.pixel(x, y));
    QVERIFY(colours.size() > 5);

    QTest::mouseClick(btnOK, Qt::LeftButton);
    QVERIFY(!box.isVisible());
    QCOMPARE(box.result(), int(QDialog::Accepted));
}

void TestAbout::clientBoxHasProgramLine()
{
    AboutDialog box(AboutDialog::Program::Client);
    // Looked up without the helper and verified on the next line, so a missing label ends the test
    // before it is dereferenced.
    auto *labProgram = box.findChild<QLabel *>(QStringLiteral("labProgram"));
    QVERIFY(labProgram);
    auto *labVersion = child<QLabel>(&box, "labVersion");
    auto *labSystem = child<QLabel>(&box, "labSystem");
    QCOMPARE(labProgram->text(), QStringLiteral("BellVoice 客户端"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(labVersion->y() < labProgram->y());
    QVERIFY(labProgram->y() < labSystem->y());
    QCOMPARE(labVersion->text(), QStringLiteral("版本：" BV_PACKAGE_VERSION));
}

void TestAbout::figuresTakenOnce()
{
    AboutDialog box(AboutDialog::Program::Server);
    auto *labSystem = child<QLabel>(&box, "labSystem");
    auto *labMemory = child<QLabel>(&box, "labMemory");
    auto *btnOK = child<QPushButton>(&box, "btnOK");
    // Remembered before the first showing, so neither the first nor the second show() may refresh
    // the texts.
    const QString memory = labMemory->text();
    const QString system = labSystem->text();
    // Opening the box again does not take new figures.
    for (int i = 0; i < 2; ++i) {
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(labMemory->text(), memory);
        QCOMPARE(labSystem->text(), system);
        // Closes the box, which makes the next pass a real reopening and not a show() on a visible
        // window.
        btnOK->click();
        QVERIFY(!box.isVisible());
    }
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
