// Dates, calendar fields and time zones of the stand-in.
//
// Calendar fields use the proleptic Gregorian calendar with floor division: absolute times
// before 2001 are negative, and -0.5 s is 2000-12-31 23:59:59.5, not 2001-01-01 00:00:00.5.

#include "CFObject.h"

#include <QDateTime>

#include <cmath>

using namespace hccf;

namespace {

// Days between 1970-01-01 and 2001-01-01.
constexpr int64_t kEpochDays2001 = 11323;

// Rounds the quotient toward negative infinity, where C++ division truncates toward zero. For
// example, floorDiv(-1, 400) gives -1, not 0, so dates before an era's start land in the era
// below.
int64_t floorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a proleptic Gregorian date (after H. Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Counts years from March, so that February and its leap day end the year; January and
    // February belong to the year before.
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    // Day of the year counted from March 1. The expression (153 * months since March + 2) / 5
    // gives each month's first day, for example 306 for January.
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in one 400-year cycle, and 719468 moves the count from March 1
    // of year 0 to 1970-01-01. Trace for 2001-01-01: y 2000, era 5, yoe 0, doy 306, so 730485 +
    // 306 - 719468 = 11323, which is kEpochDays2001.
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d)
{
    // Inverse of daysFromCivil: splits the day count into a 400-year era, a year of the era and a
    // March-based day of the year, then turns the month back to a January-based one. Given 11323
    // it yields 2001, 1, 1.
    z += 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // The three corrections remove leap days, so dividing by 365 gives the year of the era, 0 to
    // 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y += m <= 2;
}

const TimeZone* zoneOf(CFTimeZoneRef zone)
{
    return as<TimeZone>(zone, Kind::TimeZone);
}

// Returns null when Qt does not know the id; otherwise a new zone whose one reference belongs to
// the caller.
CFTimeZoneRef namedZone(const QByteArray& id)
{
    QTimeZone zone(id);
    if (!zone.isValid())
        return nullptr;
    auto* z = new TimeZone;
    z->named = true;
    z->zone = zone;
    return reinterpret_cast<CFTimeZoneRef>(static_cast<Object*>(z));
}

// A small abbreviation table in the manner of CoreFoundation's default one.
QByteArray zoneForAbbreviation(const QString& abbreviation)
{
    static const struct {
        const char* abbreviation;
        const char* zone;
    } table[] = {
        {"EST", "America/New_York"},    {"EDT", "America/New_York"},   {"CST", "America/Chicago"},
        {"CDT", "America/Chicago"},     {"MST", "America/Denver"},     {"MDT", "America/Denver"},
        {"PST", "America/Los_Angeles"}, {"PDT", "America/Los_Angeles"}, {"AKST", "America/Juneau"},
        {"AKDT", "America/Juneau"},     {"HST", "Pacific/Honolulu"},   {"BST", "Europe/London"},
        {"WET", "Europe/Lisbon"},       {"WEST", "Europe/Lisbon"},     {"CET", "Europe/Paris"},
        {"CEST", "Europe/Paris"},       {"EET", "Europe/Athens"},      {"EEST", "Europe/Athens"},
        {"MSK", "Europe/Moscow"},       {"IST", "Asia/Kolkata"},       {"HKT", "Asia/Hong_Kong"},
        {"SGT", "Asia/Singapore"},      {"JST", "Asia/Tokyo"},         {"KST", "Asia/Seoul"},
        {"NZST", "Pacific/Auckland"},   {"NZDT", "Pacific/Auckland"},  {"BRT", "America/Sao_Paulo"},
        {"ART", "America/Argentina/Buenos_Aires"},
    };
    // Exact, case-sensitive match. An unknown abbreviation gives an empty id, which the caller
    // treats as no match.
    for (const auto& entry : table) {
        if (abbreviation == QLatin1String(entry.abbreviation))
            return entry.zone;
    }
    return {};
}

} // namespace

extern "C" {

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at)
{
    return reinterpret_cast<CFDateRef>(static_cast<const Object*>(new Date(at)));
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date)
{
    const auto* d = as<Date>(date, Kind::Date);
    return d ? d->absolute : 0;
}

CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef zone)
{
    CFGregorianDate result = {};
    const double local = at + zoneOffset(zoneOf(zone), at);
    // Beyond about ±5 million years the year no longer fits 32 bits.
    if (!std::isfinite(local) || std::fabs(local) > 1.5e14)
        return result;
    // Example: at -0.5 in GMT gives days -1 and secondOfDay 86399.5, which is 2000-12-31
    // 23:59:59.5.
    double days = std::floor(local / 86400.0);
    double secondOfDay = local - days * 86400.0;
    // Guards against floating rounding: a remainder of a full day moves the time to 00:00 of the
    // next day, and a negative remainder is clamped to 0.
    if (secondOfDay >= 86400.0) {
        secondOfDay -= 86400.0;
        days += 1;
    } else if (secondOfDay < 0) {
        secondOfDay = 0;
    }
    int64_t year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(static_cast<int64_t>(days) + kEpochDays2001, year, month, day);
    const int hour = static_cast<int>(secondOfDay / 3600.0);
    const int minute = static_cast<int>((secondOfDay - hour * 3600.0) / 60.0);
    result.year = static_cast<int32_t>(year);
    result.month = static_cast<int8_t>(month);
    result.day = static_cast<int8_t>(day);
    result.hour = static_cast<int8_t>(hour);
    result.minute = static_cast<int8_t>(minute);
    result.second = secondOfDay - hour * 3600.0 - minute * 60.0;
    return result;
}

CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate date, CFTimeZoneRef zone)
{
    // Out-of-range months roll into the year: month 13 becomes January of the next year, and month
    // 0 becomes December of the year before. Days are added linearly by daysFromCivil, so January
    // 32 lands on February 1.
    const int64_t months = int64_t(date.month) - 1;
    const int64_t year = int64_t(date.year) + floorDiv(months, 12);
    const int64_t month = months - floorDiv(months, 12) * 12 + 1;
    const int64_t days = daysFromCivil(year, month, date.day) - kEpochDays2001;
    const double local = double(days) * 86400.0 + date.hour * 3600.0 + date.minute * 60.0 + date.second;
    const TimeZone* z = zoneOf(zone);
    // The zone's offset at the wall time: first guess with the offset of the instant read as
    // GMT, then once more with the offset found.
    double at = local - zoneOffset(z, local);
    // The second pass matters near offset changes, where the first guess can pick up the offset
    // from the other side of the change.
    at = local - zoneOffset(z, at);
    return at;
}

// The zone keeps the offset as given, in seconds east of GMT. An offset that is not finite or lies
// beyond 7 days gives null.
CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef, CFTimeInterval offset)
{
    // Plain arithmetic: QTimeZone refuses offsets beyond ±14 hours.
    if (!std::isfinite(offset) || std::fabs(offset) > 7 * 86400.0)
        return nullptr;
    auto* z = new TimeZone;
    z->offset = offset;
    return reinterpret_cast<CFTimeZoneRef>(static_cast<Object*>(z));
}

CFTimeZoneRef CFTimeZoneCreateWithName(CFAllocatorRef, CFStringRef name, Boolean tryAbbreviations)
{
    const auto* s = as<String>(name, Kind::String);
    if (!s || s->text.isEmpty())
        return nullptr;
    // Exactly "GMT" or "UTC" gives a fixed zero-offset zone, not a named one.
    if (s->text == QLatin1String("GMT") || s->text == QLatin1String("UTC"))
        return CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 0);
    // When abbreviations are allowed, a listed abbreviation wins over a zone id with the same
    // text. Anything else falls through to Qt's id lookup, which gives null when unknown.
    if (tryAbbreviations) {
        const QByteArray id = zoneForAbbreviation(s->text);
        if (!id.isEmpty())
            return namedZone(id);
    }
    return namedZone(s->text.toUtf8());
}

} // extern "C"
