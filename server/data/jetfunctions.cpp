/*
 * Turns stored date texts into CivilTime values and counts the interval boundaries between two of
 * them. parseCivil checks the text and fills the fields, daysFromCivil makes a day number of the
 * date, and dateDiff subtracts counts built on those numbers. dateDiff does not check its input,
 * so both times should come from a parseCivil that returned true.
 */
#include "server/data/jetfunctions.h"

#include <cstring>

namespace bv::server::data::jet {

namespace {

// Reads exactly n characters, so the caller checks the length first. out is written only when all
// of them are digits.
bool digits(const char *p, int n, int &out)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (p[i] - '0');
    }
    out = v;
    return true;
}

// m indexes the table and must be 1 to 12. February has 29 days in 2000 (divisible by 400) but 28
// in 1900.
int daysInMonth(int y, int m)
{
    static const int k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return k[m - 1];
}

// C++ division truncates toward zero; this rounds down, so -1 / 7 gives -1 instead of 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

// On false, t may already be partly overwritten; use it only after true.
bool parseCivil(const char *p, int len, CivilTime &t)
{
    if (!p || len < 10 || p[4] != '-' || p[7] != '-')
        return false;
    if (!digits(p, 4, t.year) || !digits(p + 5, 2, t.month) || !digits(p + 8, 2, t.day))
        return false;
    t.hour = t.minute = t.second = 0;
    if (len > 10) {
        if ((p[10] != ' ' && p[10] != 'T') || len < 16 || p[13] != ':')
            return false;
        if (!digits(p + 11, 2, t.hour) || !digits(p + 14, 2, t.minute))
            return false;
        int rest = 16;
        if (len > 16) {
            if (p[16] != ':' || len < 19 || !digits(p + 17, 2, t.second))
                return false;
            rest = 19;
            if (len > 19) {
                if (p[19] != '.')
                    return false;
                // The fraction's digits are checked and then dropped; a bare dot after the seconds
                // passes too.
                for (int i = 20; i < len; ++i)
                    if (p[i] < '0' || p[i] > '9')
                        return false;
            }
        } else if (len != rest) {
            return false;
        }
    }
    // The month is tested before the day because daysInMonth would index outside its table with
    // month 0 or 13.
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= daysInMonth(t.year, t.month)
        && t.hour < 24 && t.minute < 60 && t.second < 60;
}

std::int64_t daysFromCivil(int y, int m, int d)
{
    // Howard Hinnant's days_from_civil.
    y -= m <= 2;
    // Years are counted from March, which puts the leap day at the end. An era is 400 years or
    // 146097 days, and the y - 399 makes the division round down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: 1 March gives 0, 29 February gives 337 + 28 = 365.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<Interval> parseInterval(const char *code)
{
    // Room for the longest code, "yyyy", and its terminating zero; the length test keeps the copy
    // inside.
    char c[5] = {};
    const std::size_t n = std::strlen(code);
    if (n == 0 || n > 4)
        return std::nullopt;
    for (std::size_t i = 0; i < n; ++i)
        c[i] = static_cast<char>(code[i] >= 'A' && code[i] <= 'Z' ? code[i] - 'A' + 'a' : code[i]);
    if (!std::strcmp(c, "yyyy")) return Interval::Year;
    if (!std::strcmp(c, "q")) return Interval::Quarter;
    if (!std::strcmp(c, "m")) return Interval::Month;
    if (!std::strcmp(c, "y") || !std::strcmp(c, "d")) return Interval::Day;
    if (!std::strcmp(c, "w")) return Interval::Week;
    if (!std::strcmp(c, "ww")) return Interval::CalendarWeek;
    if (!std::strcmp(c, "h")) return Interval::Hour;
    if (!std::strcmp(c, "n")) return Interval::Minute;
    if (!std::strcmp(c, "s")) return Interval::Second;
    return std::nullopt;
}

std::int64_t dateDiff(Interval unit, const CivilTime &a, const CivilTime &b)
{
    const std::int64_t da = daysFromCivil(a.year, a.month, a.day);
    const std::int64_t db = daysFromCivil(b.year, b.month, b.day);
    switch (unit) {
    case Interval::Year:
        return b.year - a.year;
    case Interval::Quarter:
        // Numbers the quarters through the years: December 2023 is 8095 and January 2024 is 8096,
        // a difference of 1 even when only a day lies between.
        return (b.year * 4 + (b.month - 1) / 3) - (a.year * 4 + (a.month - 1) / 3);
    case Interval::Month:
        return (b.year * 12 + b.month) - (a.year * 12 + a.month);
    case Interval::Day:
        return db - da;
    case Interval::Week:
        return (db - da) / 7; // whole weeks, truncated toward zero
    // The shift by 4 puts the step on Sundays: Saturday 1970-01-03 is day 2 and gives 6 / 7 = 0,
    // Sunday the 4th is day 3 and gives 7 / 7 = 1. floorDiv keeps the steps even for days before
    // 1970.
    case Interval::CalendarWeek:
        // Sundays crossed; 1970-01-01 was a Thursday.
        return floorDiv(db + 4, 7) - floorDiv(da + 4, 7);
    case Interval::Hour:
        // Minutes are left out on purpose of the count: 10:59 to 11:00 crosses one hour boundary
        // and gives 1.
        return (db * 24 + b.hour) - (da * 24 + a.hour);
    case Interval::Minute:
        return (db * 1440 + b.hour * 60 + b.minute) - (da * 1440 + a.hour * 60 + a.minute);
    case Interval::Second:
        return (db * 86400 + b.hour * 3600 + b.minute * 60 + b.second)
            - (da * 86400 + a.hour * 3600 + a.minute * 60 + a.second);
    }
    return 0;
}

} // namespace bv::server::data::jet
