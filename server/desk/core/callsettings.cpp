/*
 * Reads and writes the two call settings as SysSet texts. Loading is lenient and falls back to
 * defaults, while saving is strict and returns a refusal before anything is written. A bad stored
 * interval is reported under its key, and a successful save mends that same key.
 */
#include "server/desk/core/callsettings.h"

#include "common/log/problemlog.h"
#include "server/desk/core/calltaking.h"
#include "server/desk/core/settingsactions.h"

namespace bv::server::desk {

QStringList defaultQuickReplies()
{
    return {QStringLiteral("马上到"), QStringLiteral("请稍等"), QStringLiteral("请到服务台来")};
}

int callRepeatFromStored(const QString &stored, bool *refused)
{
    if (refused)
        *refused = false;
    // An interval never set is no error: it gives 60 without setting *refused.
    if (stored.trimmed().isEmpty())
        return kDefaultCallRepeatSeconds;
    qint64 v = 0;
    if (wholeNumberIn(stored, 0, kMaxCallRepeatSeconds, &v))
        return int(v);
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
    // Text of blank lines only also counts as nothing stored, so saving an empty list brings the
    // default replies back at the next load.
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
    // An emptied box keeps this value and stores 60; only a typed 0 turns the reminders off.
    qint64 seconds = kDefaultCallRepeatSeconds;
    if (!repeatText.trimmed().isEmpty() && !wholeNumberIn(repeatText, 0, kMaxCallRepeatSeconds, &seconds))
        return QStringLiteral("未处理呼叫重复提醒必须是0到%1之间的整数（秒）！").arg(kMaxCallRepeatSeconds);
    QStringList replies;
    for (const QString &line : repliesText.split(QLatin1Char('\n'))) {
        QString refusal;
        const QString reply = CallTaking::checkedReply(line, &refusal);
        // checkedReply() returns an empty text both for a blank line and for a refused one, so the
        // refusal has to be looked at first.
        if (!refusal.isEmpty())
            return QStringLiteral("快捷回复“%1”太长：").arg(line.trimmed()) + refusal;
        if (!reply.isEmpty())
            replies.append(reply);
    }
    // Counted after blank lines were dropped: eight replies with empty lines between them still
    // fit.
    if (replies.size() > kMaxQuickReplies)
        return QStringLiteral("快捷回复最多%1条！").arg(kMaxQuickReplies);
    // Both texts have passed by now, so a refusal of the replies leaves the stored interval
    // untouched too.
    store.saveSysSet(kKeyCallRepeat, QString::number(seconds));
    store.saveSysSet(kKeyQuickReplies, replies.join(QLatin1Char('\n')));
    // Reached only when both writes went through; a DbError leaves the reported problem standing.
    bv::common::log::mend(kKeyCallRepeat);
    return {};
}

} // namespace bv::server::desk
