#pragma once
// The client core's test bench: a fake server, a temporary home, scripted
// message boxes and a tick clock the test moves. init() and cleanup() of a
// suite call setUpBench() and tearDownBench().

#include "client/core/clientcore.h"
#include "common/platform/platform.h"
#include "common/ui/messages.h"
#include "tests/support/fakeserver.h"
#include "tests/support/files.h"
#include "tests/support/temphome.h"

#include <QTest>

#include <memory>

using bv::test::chopCrLf;
using bv::test::clientIni;
using bv::test::FakeServer;
using bv::test::TempHome;

class ClientCoreBench {
protected:
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<TempHome> m_home;
    bv::common::ui::ScriptedMessages m_msgs;
    quint32 m_tick = 100000;

    void setUpBench()
    {
        m_server = std::make_unique<FakeServer>();
        m_home = std::make_unique<TempHome>();
        m_msgs = {};
        bv::common::ui::setMessages(&m_msgs);
        m_tick = 100000;
        bv::common::platform::setTickSource([this] { return m_tick; });
    }
    void tearDownBench()
    {
        bv::common::platform::setTickSource({});
        bv::common::ui::setMessages(nullptr);
        m_server.reset();
    }

    // A core over a home with this Setup.ini (greeting wait 2 s).
    std::unique_ptr<bv::client::ClientCore> newCore(const QByteArray &setup)
    {
        QTest::qVerify(bv::test::writeFile(m_home->filePath(QStringLiteral("Setup.ini")), setup), "writeFile", "",
                       __FILE__, __LINE__);
        auto core = std::make_unique<bv::client::ClientCore>(m_home->path());
        core->setComputerName(QStringLiteral("pc-12"));
        core->setGreetingWaitMs(2000);
        return core;
    }
    // A core logged on to m_server; null when it did not get there.
    std::unique_ptr<bv::client::ClientCore> loggedOnCore()
    {
        auto core = newCore(clientIni(m_server->port()));
        if (!core->start() || !m_server->waitForLines(2))
            return nullptr;
        return core;
    }
};
