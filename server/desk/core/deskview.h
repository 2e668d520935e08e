#pragma once
// What the desk shows of the network core's work: pop-ups, the status bar
// and the start and stop commands. The main window implements it; tests
// supply fakes. DeskFeed drives it from the core's signals.

#include <QString>

namespace bv::server::desk {

// The settings page as it is at this moment (saved or not).
struct DeskSettings {
    QString cafeName;     // "网吧名称" box
    QString notice;       // "最新公告" box
    QString historyDays;  // "保留历史记录天数" box (digits)
    QString port;         // port box
    bool allowSale = false;  // "是否启用商品销售"
    bool voiceCalls = true;  // "是否启用语音呼叫"
};

// What a pop-up announces. A click on it shows the page of its kind and,
// for a call or an order, the record.
enum class TipKind { Call, Order, OnLine, OffLine };

class DeskView {
public:
    virtual ~DeskView() = default;
    // Pop-up notice; lines in text are separated by a single CR (0x0D).
    // id: the record number (CID of a call, SID of an order), a provisional
    // id while the record waits for the database, empty for on and off line.
    virtual void showTip(TipKind kind, const QString &id, const QString &title, const QString &text) = 0;
    // A record announced under a provisional id is stored as `id`.
    virtual void recordNumbered(const QString &provisionalId, const QString &id) = 0;
    // Calls and orders waiting for the database ("待保存记录：n", hidden at 0).
    virtual void setWaitingRecords(int count) = 0;
    virtual DeskSettings deskSettings() const = 0;
    // Status bar panel 1 ("服务已启动，端口：9000" / "服务已停止") and
    // panel 2 ("在线人数：n").
    virtual void setServiceStatus(const QString &text) = 0;
    virtual void setOnlineCount(const QString &text) = 0;
    // Enabling of actStart / actStop.
    virtual void setListenCommands(bool startEnabled, bool stopEnabled) = 0;
    // Where customer machines reach the desk while it listens (its LAN
    // addresses and port); empty once it stops. Views that do not show it
    // may ignore it.
    virtual void setCustomerAddress(const QString &text) { (void)text; }
};

} // namespace bv::server::desk
