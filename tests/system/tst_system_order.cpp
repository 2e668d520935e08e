// A customer orders from the real client's order window: the real desk
// sends the catalogue and the photo, records the order and lists the
// machine. ctest runs it with this system's programs; tools/windows/test.sh
// runs it again with the Windows client (bv_order_probe.exe, the client's
// windows) against this system's desk, and with both of the Windows build.

#include "systemsupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QRegularExpression>

using namespace systest;

namespace {

// A goods photo as the desk stores it: an 8-byte header, then the bitmap.
QByteArray storedPhoto(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bmp;
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    QByteArray header(8, 0);
    header[0] = 1;
    header[3] = 1;
    const quint32 n = quint32(bmp.size());
    for (int i = 0; i < 4; ++i)
        header[4 + i] = char((n >> (8 * i)) & 0xff);
    return header + bmp;
}

QString probePath()
{
    const QString name = QStringLiteral("bv_order_probe");
    if (runsOnWindows(name))
        return QDir(windowsBinDir()).filePath(QStringLiteral("../tests/bv_order_probe.exe"));
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

} // namespace

class TestSystemOrder : public QObject, public SystemCase {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        checkPrograms();
        QVERIFY2(QFileInfo::exists(probePath()), qPrintable(probePath()));
    }
    void init() { setUpCase(); }
    void cleanup() { tearDownCase(); }

    void clientOrdersFromTheOrderWindow();
};

void TestSystemOrder::clientOrdersFromTheOrderWindow()
{
    // A desk that sells one drink with a photo: its files are made by a
    // first start, the goods and the switch written while it is down.
    const QString home = path(QStringLiteral("desk"));
    quint16 port = prepareServerHome(home);
    QVERIFY(port != 0);
    {
        auto first = startServer(home, QStringLiteral("first.boxes"));
        QVERIFY2(waitListening(port, *first), first->diagnostics().constData());
    }
    const QString db = dbFile(home);
    QVERIFY(dbExec(db, QStringLiteral("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE, GPHOTO) values "
                                      "('G0000000001', '饮料', '可乐', 25000, '瓶', 0, X'%1')")
                           .arg(QString::fromLatin1(storedPhoto(40, 30).toHex()))));
    QVERIFY(dbExec(db, QStringLiteral("delete from SysSet where SSNAME='是否启用商品销售';"
                                      "insert into SysSet (SSNAME, SSCONTENT) values ('是否启用商品销售', '1')")));
    port = prepareServerHome(home);
    QVERIFY(port != 0);
    auto server = startServer(home, QStringLiteral("desk.boxes"));
    QVERIFY2(waitListening(port, *server), server->diagnostics().constData());

    const QString pcHome = path(QStringLiteral("pc07"));
    QVERIFY(writeClientIni(pcHome, port));
    Program customer(probePath(), pcHome, m_runtime->path(), path(QStringLiteral("pc07.boxes")),
                     [](QProcessEnvironment &env) { env.insert(QStringLiteral("BV_MESSAGEBOX_ANSWER"), QStringLiteral("yes")); },
                     {QStringLiteral("3"), QStringLiteral("少冰")});

    // The order lands in the desk's file, from the machine it lists.
    const QString sales = QStringLiteral("select SGID, SCOUNT, SIP, SCONFIRM, SRemark, SHOST from Sale");
    QTRY_VERIFY2_WITH_TIMEOUT(dbRows(db, sales).size() == 1, customer.diagnostics().constData(), kStartMs);
    const QStringList sale = dbRows(db, sales).first();
    QCOMPARE(sale.mid(0, 5), QStringList({QStringLiteral("G0000000001"), QStringLiteral("3"), QStringLiteral("127.0.0.1"),
                                          QStringLiteral("0"), QStringLiteral("少冰")}));
    QVERIFY(!sale[5].isEmpty());
    QCOMPARE(dbRows(db, QStringLiteral("select OLHOST from OnLine")), Rows({{sale[5]}}));

    // The customer saw the catalogue's photo and confirmed the order the
    // window put to them, and nothing else.
    QTRY_VERIFY2_WITH_TIMEOUT(customer.output().contains("ordered"), customer.output().constData(), kStartMs);
    const QByteArray said = customer.output().replace("\r\n", "\n");   // a Windows program's lines end in CR LF
    const qsizetype photo = said.indexOf("photo 40x30\n");   // Qt's own warnings may come first
    QVERIFY2(photo >= 0 && said.indexOf("ordered\n") > photo, said.constData());
    QCOMPARE(customer.echoed(),
             QStringList({QStringLiteral("询问: 您是否确认需要购买下列商品：\\n商品名称：可乐\\n数量：3\\n共计：7.5")}));
    QCOMPARE(server->proc.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestSystemOrder)
#include "tst_system_order.moc"
