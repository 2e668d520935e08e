// Setup.ini: defaults for missing or blank values, values written back
// unchanged, other content kept, an unwritable file reported.
#include "client/core/setupini.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace bv::client;

class TestSetupIni : public QObject {
    Q_OBJECT
private slots:
    void readAndWriteBack_data();
    void readAndWriteBack();
    void unwritableFile();
};

static QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestSetupIni::readAndWriteBack_data()
{
    QTest::addColumn<QByteArray>("before");   // "<none>": no file
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("no file") << QByteArray("<none>") << "127.0.0.1" << "9000"
                             << QByteArray("[Server]\r\nIP=127.0.0.1\r\nPort=9000\r\n");
    QTest::newRow("empty file") << QByteArray() << "127.0.0.1" << "9000"
                                << QByteArray("[Server]\r\nIP=127.0.0.1\r\nPort=9000\r\n");
    QTest::newRow("blank ip") << QByteArray("[Server]\r\nIP=   \r\nPort=9100\r\n")
                              << "127.0.0.1" << "9100"
                              << QByteArray("[Server]\r\nIP=127.0.0.1\r\nPort=9100\r\n");
    QTest::newRow("blanks kept") << QByteArray("[Server]\nIP= 10.0.0.5 \nPort=9001\n")
                                 << " 10.0.0.5 " << "9001"
                                 << QByteArray("[Server]\r\nIP= 10.0.0.5 \r\nPort=9001\r\n");
    QTest::newRow("port missing") << QByteArray("[Server]\r\nIP=deskpc\r\n") << "deskpc" << "9000"
                                  << QByteArray("[Server]\r\nIP=deskpc\r\nPort=9000\r\n");
    QTest::newRow("case and other content")
        << QByteArray("; cafe\r\n[other]\r\nIP=1.2.3.4\r\n\r\n[server]\r\nip=5.6.7.8\r\nX=1\r\n\r\n[tail]\r\nk=v\r\n")
        << "5.6.7.8" << "9000"
        << QByteArray("; cafe\r\n[other]\r\nIP=1.2.3.4\r\n\r\n[server]\r\nip=5.6.7.8\r\nX=1\r\nPort=9000\r\n\r\n[tail]\r\nk=v\r\n");
    QTest::newRow("other section only") << QByteArray("[tail]\r\nk=v\r\n") << "127.0.0.1" << "9000"
        << QByteArray("[tail]\r\nk=v\r\n[Server]\r\nIP=127.0.0.1\r\nPort=9000\r\n");
}

void TestSetupIni::readAndWriteBack()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Setup.ini"));
    if (before != "<none>") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    TSetupIni ini(path);
    ServerSetting s;
    QString error;
    QVERIFY(ini.readAndWriteBack(&s, &error));
    QCOMPARE(s.ip, ip);
    QCOMPARE(s.port, port);
    QCOMPARE(readFile(path), after);
    // A second round changes nothing.
    QVERIFY(ini.readAndWriteBack(&s, &error));
    QCOMPARE(readFile(path), after);
}

void TestSetupIni::unwritableFile()
{
    // A folder in the file's place cannot be written, even by root.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Setup.ini"));
    QVERIFY(QDir().mkdir(path));
    TSetupIni ini(path);
    ServerSetting s;
    QString error;
    QVERIFY(!ini.readAndWriteBack(&s, &error));
    QCOMPARE(error, QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(path));
    QCOMPARE(s.ip, QStringLiteral("127.0.0.1"));
}

QTEST_GUILESS_MAIN(TestSetupIni)
#include "tst_setupini.moc"
