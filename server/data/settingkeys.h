#pragma once
// The names the desk's settings are stored under in SysSet. They are part of
// the file's format: a file written by any earlier desk holds these very
// names, and other tools on the cafe's LAN may read them, so each is named
// once, here, and never changed. Several are also the captions of the check
// boxes that show them; the captions are the desk's own (server/desk) and
// only happen to read the same.

#include <QString>

namespace bv::server::data {

inline const QString kKeyNetBar = QStringLiteral("网吧名称");
inline const QString kKeyNotify = QStringLiteral("最新公告");
inline const QString kKeyHistory = QStringLiteral("保留历史记录天数");
inline const QString kKeyPronunciation = QStringLiteral("发音方式");
inline const QString kKeyMusicVolume = QStringLiteral("音乐音量");
inline const QString kKeyAnnouncementVolume = QStringLiteral("播报音量");

// The switches, "1" on and "0" off.
inline const QString kKeyAutoStart = QStringLiteral("启动自动监听");
inline const QString kKeyTray = QStringLiteral("启动缩小至托盘");
inline const QString kKeyAllowSale = QStringLiteral("是否启用商品销售");
inline const QString kKeyAllowVoice = QStringLiteral("是否启用语音呼叫");
inline const QString kKeyAllowTiming = QStringLiteral("是否启用定时播音");
// Whether the customer machines' SQL may read every table ("1") or only the
// goods catalogue ("0", the default). The catalogue and the goods pictures
// are all a customer machine needs; the other tables hold other customers'
// calls, orders and remarks and the desk's own settings.
inline const QString kKeyClientsReadAll = QStringLiteral("允许客户端查询全部数据");
inline const QString kDefaultClientsReadAll = QStringLiteral("0");
// Whether the desk answers customer machines that look for it on the LAN.
inline const QString kKeyAllowFind = QStringLiteral("允许客户端自动查找服务器");

// The staff's phone page: served or not, and its port. (The staff's PINs
// are never stored in the database.)
inline const QString kKeyPhoneEnabled = QStringLiteral("启用手机服务页");
inline const QString kKeyPhonePort = QStringLiteral("手机服务页端口");

// Taking calls: how often an open call is announced again (seconds, 0 =
// never) and the quick replies, one a line.
inline const QString kKeyCallRepeat = QStringLiteral("未处理呼叫重复提醒（秒）");
inline const QString kKeyQuickReplies = QStringLiteral("呼叫快捷回复");

} // namespace bv::server::data
