#pragma once
// The settings of taking calls: how often an open call is announced again,
// and the quick replies offered at the desk and on the phones. Stored in
// SysSet like the page's other settings; read where they are used, so a
// saved value applies at once.

#include "server/data/settingkeys.h"

#include <QString>
#include <QStringList>

namespace bv::server::desk {

class SysSetStore;

using bv::server::data::kKeyCallRepeat;
using bv::server::data::kKeyQuickReplies;
constexpr int kDefaultCallRepeatSeconds = 60;
// A day at most; 0 never repeats.
constexpr int kMaxCallRepeatSeconds = 86400;
constexpr int kMaxQuickReplies = 8;

// The quick replies a desk starts with.
QStringList defaultQuickReplies();

// Trimmed; empty gives the default. A value that is not a whole number from
// 0 to kMaxCallRepeatSeconds also gives the default, with *refused set.
int callRepeatFromStored(const QString &stored, bool *refused = nullptr);
// One reply a line, blank lines dropped; nothing stored gives the defaults.
QStringList quickRepliesFromStored(const QString &stored);

// Reads both, reporting a stored interval that does not fit in the problem
// log (cause: its key).
int loadCallRepeatSeconds(SysSetStore &store);
QStringList loadQuickReplies(SysSetStore &store);

// The settings page's "保存" of the group: checks both texts and stores
// them. Returns the refusal in the desk's words, or an empty text when
// stored; a database error throws DbError.
QString saveCallSettings(SysSetStore &store, const QString &repeatText, const QString &repliesText);

} // namespace bv::server::desk
