#include "server/voice/deskcalls.h"

#include "common/ui/messages.h"

namespace bv::server::voice {

const QList<DeskPage> &deskPages()
{
    static const QList<DeskPage> pages{
        {"actPZG", QStringLiteral("请主管到服务台"), QStringLiteral("播放“请主管到服务台”语音"), QStringLiteral("PZG")},
        {"actPWG", QStringLiteral("请网管到服务台"), QStringLiteral("播放“请网管到服务台”语音"), QStringLiteral("PWG")},
        {"actPFWY", QStringLiteral("请服务员到服务台"), QStringLiteral("播放“请服务员到服务台”语音"), QStringLiteral("PFWY")},
        {"actPQJG", QStringLiteral("请清洁工到服务台"), QStringLiteral("播放“请清洁工到服务台”语音"), QStringLiteral("PQJG")},
    };
    return pages;
}

void DeskCalls::actPage(const QString &kind)
{
    m_announcer.announce(QString(), kind, QString());
}

bool DeskCalls::actEmpty(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        bv::common::ui::messages().error(QStringLiteral("空机提醒的内容不能为空！"));
        return false;
    }
    m_announcer.announce(text, QStringLiteral("PKJ"), QString());
    return true;
}

} // namespace bv::server::voice
