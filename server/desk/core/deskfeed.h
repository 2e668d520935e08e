#pragma once
// The desk's side of the network core: turns what the core reports into the
// desk's pop-ups, status texts and commands, speaks staff calls, keeps the
// desk's lists up to date with the rows machines write, and tells the core
// when the desk has written (the database may take waiting records then).

#include "server/data/calltable.h"
#include "server/desk/core/deskview.h"
#include "server/net/clientrecord.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class QTimer;

namespace bv::server::data { class Tables; }
namespace bv::server::net { class ServerCore; }
namespace bv::server::voice { class Announcer; }

namespace bv::server::desk {

class DeskFeed : public QObject {
    Q_OBJECT
public:
    // tables may be null (no lists to refresh); announcer may be null (calls
    // are then never spoken). All must outlive the feed.
    DeskFeed(net::ServerCore &core, DeskView &view, data::Tables *tables, voice::Announcer *announcer,
             QObject *parent = nullptr);
    // The core asks for settings and start steps no more.
    ~DeskFeed() override;

    // "在线人数：n", "待保存记录：n"
    static QString onlineCountText(int n);
    static QString waitingCountText(int n);
    // "客户端连接地址：192.168.1.10:9000", several addresses joined with
    // "、", or the port alone where the machine has no LAN address.
    static QString customerAddressText(const QStringList &addresses, quint16 port);

    // Rows written by machines reach the desk's lists within a short,
    // load-dependent delay; this brings every pending list up to date now.
    void flushViews();

    // An open call announced again (CallReminder): a pop-up "未处理呼叫"
    // leading to the call, and, with voice calls on, the call spoken as a
    // staff call is on arrival (a text call as a call for the waiter).
    void remindCall(const data::CallTable::Call &call);
    // Many open calls due at once: one pop-up and a voice for each kind.
    void remindCalls(const QList<data::CallTable::Call> &calls);

private:
    void startPreparation();
    void showRecordTip(TipKind kind, const QString &id, const QString &title, const QString &text);
    void callReceived(const QString &id, const net::ClientRecord &record, const QString &kind);
    void orderReceived(const QString &id, const net::ClientRecord &record, const QString &goodsName,
                       const QString &goodsUnit);
    void listeningChanged(bool listening, quint16 port);
    void scheduleViews();

    QPointer<net::ServerCore> m_core;   // the core may go first
    DeskView &m_view;
    data::Tables *m_tables;
    voice::Announcer *m_announcer;
    QTimer *m_viewTimer;
    QSet<QString> m_shownWaiting;   // provisional ids out in pop-ups
    bool m_dirtyOnLine = false, m_dirtyCalls = false, m_dirtySales = false;
};

} // namespace bv::server::desk
