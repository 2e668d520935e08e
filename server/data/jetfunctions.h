#pragma once
// Date arithmetic of the Jet SQL functions the desk's statements use,
// on the stored "yyyy-MM-dd HH:mm:ss" text, without time zones: Jet sees a
// local wall-clock value and so do we.

#include <cstdint>
#include <optional>

namespace bv::server::data::jet {

struct CivilTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "yyyy-MM-dd", "yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss" ('T' also allowed
// as the separator, fractions of a second ignored). False for anything else
// or an impossible date.
bool parseCivil(const char *text, int len, CivilTime &out);

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(int y, int m, int d);

enum class Interval { Year, Quarter, Month, Day, Week, CalendarWeek, Hour, Minute, Second };
// Jet interval codes: "yyyy", "q", "m", "y", "d", "w", "ww", "h", "n", "s"
// (any letter case).
std::optional<Interval> parseInterval(const char *code);

// Number of interval boundaries crossed going from a to b (negative when b
// lies before a), as Jet's DateDiff counts them.
std::int64_t dateDiff(Interval unit, const CivilTime &a, const CivilTime &b);

} // namespace bv::server::data::jet
