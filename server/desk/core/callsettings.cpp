#include "server/desk/core/callsettings.h"

#include "common/log/problemlog.h"
#include "server/desk/core/calltaking.h"
#include "server/desk/core/settingsactions.h"

namespace bv::server::desk {

namespace {

bool parseRepeat(const QString &text, int *seconds)
{
    const QString t = text.trimmed();
    bool ok = false;
    const int v = t.toInt(&ok);
    // Digits only: "+5" and " 5 " are told apart from "5" by the trim alone.
    for (const QChar c : t)
        if (c < u'0' || c > u'9')
            ok = false;
    if (!ok || v < 0 || v > kMaxCallRepeatSeconds)
        return false;
    *seconds = v;
    return true;
}

} // namespace

QStringList defaultQuickReplies()
{
    return {QStringLiteral("马上到"), QStringLiteral("请稍等"), QStringLiteral("请到服务台来")};
}

int callRepeatFromStored(const QString &stored, bool *refused)
{
    if (refused)
        *refused = false;
    if (stored.trimmed().isEmpty())
        return kDefaultCallRepeatSeconds;
    int v = 0;
    if (parseRepeat(stored, &v))
        return v;
    if (refused)
        *refused = true;
    return kDefaultCallRepeatSeconds;
}

QStringList quickRepliesFromStored(const QString &stored)
{
    QStringList out;
    for (const QString &line : stored.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out.isEmpty() ? defaultQuickReplies() : out;
}

int loadCallRepeatSeconds(SysSetStore &store)
{
    const QString stored = store.loadSysSet(kKeyCallRepeat);
    bool refused = false;
    const int v = callRepeatFromStored(stored, &refused);
    if (refused)
        bv::common::log::report(QStringLiteral("设置“%1”的值“%2”无效，已使用默认值%3")
                                    .arg(kKeyCallRepeat, stored)
                                    .arg(kDefaultCallRepeatSeconds),
                                kKeyCallRepeat);
    return v;
}

QStringList loadQuickReplies(SysSetStore &store)
{
    return quickRepliesFromStored(store.loadSysSet(kKeyQuickReplies));
}

QString saveCallSettings(SysSetStore &store, const QString &repeatText, const QString &repliesText)
{
    int seconds = 0;
    if (!repeatText.trimmed().isEmpty() && !parseRepeat(repeatText, &seconds))
        return QStringLiteral("未处理呼叫重复提醒必须是0到%1之间的整数（秒）！").arg(kMaxCallRepeatSeconds);
    if (repeatText.trimmed().isEmpty())
        seconds = kDefaultCallRepeatSeconds;
    QStringList replies;
    for (const QString &line : repliesText.split(QLatin1Char('\n'))) {
        QString refusal;
        const QString reply = CallTaking::checkedReply(line, &refusal);
        if (!refusal.isEmpty())
            return QStringLiteral("快捷回复“%1”太长：").arg(line.trimmed()) + refusal;
        if (!reply.isEmpty())
            replies.append(reply);
    }
    if (replies.size() > kMaxQuickReplies)
        return QStringLiteral("快捷回复最多%1条！").arg(kMaxQuickReplies);
    store.saveSysSet(kKeyCallRepeat, QString::number(seconds));
    store.saveSysSet(kKeyQuickReplies, replies.join(QLatin1Char('\n')));
    bv::common::log::mend(kKeyCallRepeat);
    return {};
}

} // namespace bv::server::desk
