/*
 * Turns seconds since 1970 into text and back, as a pattern of letters directs. Both ways first
 * cut the pattern into elements and then work through them in order. Formatting adds the zone's
 * offset, splits the sum into days and seconds and finds the civil date; parsing gathers the
 * fields, counts the days and takes the offset off again.
 */
#include "base/value/Date.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

#include "base/value/Calendar.h"

namespace base {

namespace {

using calendar::daysFromCivil;
using calendar::daysInMonth;

// A day count back to its civil date (proleptic Gregorian, valid for any 64-bit day count).
struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// Counts from 0000-03-01, so that a leap day ends its year, in eras of 400 years or 146097 days.
// Day 0 becomes 719468: era 4, day 135080 in it, year 369 in it, day 306 from March 1, hence month
// 1, day 1. January and February belong to the March year before, so 1 is added: 1600 + 369 + 1 =
// 1970.
Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Whole milliseconds since 1970 in a date, rounded down. A date made from a text with milliseconds
// (whole + ms / 1000) may sit a hair below the millisecond it was made from; it still formats as it.
std::int64_t floorMilliseconds(double seconds) {
    // 1.005 * 1000 comes out just below 1005 and floors to 1004; since 1005 / 1000.0 is the same
    // double as 1.005, the next line steps up to 1005.
    auto ms = static_cast<std::int64_t>(std::floor(seconds * 1000.0));
    if (static_cast<double>(ms + 1) / 1000.0 <= seconds) ++ms;
    return ms;
}

// One element of a pattern: a run of one letter, or literal text.
struct Element {
    char letter;  // 0 for literal text
    size_t count;
    std::string text;
};

bool isPatternLetter(char c) {
    return c == 'y' || c == 'M' || c == 'd' || c == 'H' || c == 'm' || c == 's' || c == 'S' || c == 'Z';
}

// yyyy'T'HH gives a run of 4 y, the text T and a run of 2 H. Neighbouring literal pieces are
// joined into one element, and a quote left open takes the rest of the pattern as text.
std::vector<Element> elements(std::string_view pattern) {
    std::vector<Element> out;
    auto literal = [&out](std::string_view text) {
        if (!out.empty() && out.back().letter == 0) {
            out.back().text += text;
        } else {
            out.push_back({0, 0, std::string(text)});
        }
    };
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                literal("'");
                i += 2;
                continue;
            }
            const size_t end = pattern.find('\'', i + 1);
            literal(pattern.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
            i = end == std::string_view::npos ? pattern.size() : end + 1;
        } else if (isPatternLetter(c)) {
            size_t j = i;
            while (j < pattern.size() && pattern[j] == c) ++j;
            out.push_back({c, j - i, {}});
            i = j;
        } else {
            literal(pattern.substr(i, 1));
            ++i;
        }
    }
    return out;
}

// The sign comes on top of the width: -5 at width 4 gives -0005. Longer numbers are not cut.
void appendNumber(std::string& out, std::int64_t value, size_t width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) out += '-';
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

}  // namespace

int TimeZone::secondsFromGMT(double secondsSince1970) const noexcept {
    if (_kind == Kind::Fixed) return _offset;
    // Rounded down, so that half a second before 1970 falls in second -1, not 0.
    const std::time_t t = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    return static_cast<int>(tm.tm_gmtoff);
}

Date Date::now() noexcept {
    using namespace std::chrono;
    return Date(duration<double>(system_clock::now().time_since_epoch()).count());
}

std::string Date::format(std::string_view pattern, TimeZone zone) const {
    // Beyond this the milliseconds below no longer fit 64 bits (a date read from a damaged file).
    constexpr double kLargestFormatted = 9e15;
    // Written as a negation so that NaN is refused too.
    if (!(std::abs(_seconds) < kLargestFormatted)) return {};
    const int offset = zone.secondsFromGMT(_seconds);
    const std::int64_t ms = floorMilliseconds(_seconds) + std::int64_t(offset) * 1000;
    // Rounds down, as plain division would not: -1 ms gives second -1 and 999 ms, then day -1 and
    // second 86399, which reads 1969-12-31 23:59:59.999.
    const std::int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const std::int64_t msPart = ms - secs * 1000;
    const std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    const std::int64_t daySecs = secs - days * 86400;
    const Civil civil = civilFromDays(days);

    std::string out;
    for (const Element& e : elements(pattern)) {
        switch (e.letter) {
            case 0: out += e.text; break;
            case 'y': appendNumber(out, civil.year, e.count == 2 ? 2 : std::max<size_t>(e.count, 1)); break;
            case 'M': appendNumber(out, civil.month, e.count); break;
            case 'd': appendNumber(out, civil.day, e.count); break;
            case 'H': appendNumber(out, daySecs / 3600, e.count); break;
            case 'm': appendNumber(out, daySecs / 60 % 60, e.count); break;
            case 's': appendNumber(out, daySecs % 60, e.count); break;
            case 'S': {
                // Fractions of a second, as many digits as asked, truncated.
                std::string digits = std::to_string(1000 + msPart).substr(1);
                digits.resize(e.count, '0');
                out += digits;
                break;
            }
            case 'Z': {
                const int a = offset < 0 ? -offset : offset;
                out += offset < 0 ? '-' : '+';
                appendNumber(out, a / 3600, 2);
                appendNumber(out, a / 60 % 60, 2);
                break;
            }
        }
    }
    return out;
}

// Fields the pattern leaves out keep the values of 1970-01-01 00:00:00. Month to second take
// exactly two digits however long their run is, a year at least four.
std::optional<Date> Date::parse(std::string_view pattern, std::string_view text, TimeZone zone) {
    std::int64_t year = 1970;
    unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0, millis = 0;
    std::optional<int> offset;
    size_t pos = 0;

    // pos moves only when all the digits were there, so it never passes the end of text; substr()
    // below needs that, as it throws beyond the end.
    auto readDigits = [&](size_t count, std::int64_t& value) {
        if (pos + count > text.size()) return false;
        value = 0;
        for (size_t i = 0; i < count; ++i) {
            const char c = text[pos + i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        pos += count;
        return true;
    };

    for (const Element& e : elements(pattern)) {
        std::int64_t v = 0;
        switch (e.letter) {
            case 0:
                if (text.substr(pos, e.text.size()) != e.text) return std::nullopt;
                pos += e.text.size();
                break;
            case 'y':
                if (!readDigits(std::max<size_t>(e.count, 4), v)) return std::nullopt;
                year = v;
                break;
            case 'M':
                if (!readDigits(2, v) || v < 1 || v > 12) return std::nullopt;
                month = static_cast<unsigned>(v);
                break;
            case 'd':
                if (!readDigits(2, v) || v < 1 || v > 31) return std::nullopt;
                day = static_cast<unsigned>(v);
                break;
            case 'H':
                if (!readDigits(2, v) || v > 23) return std::nullopt;
                hour = static_cast<unsigned>(v);
                break;
            case 'm':
                if (!readDigits(2, v) || v > 59) return std::nullopt;
                minute = static_cast<unsigned>(v);
                break;
            case 's':
                if (!readDigits(2, v) || v > 59) return std::nullopt;
                second = static_cast<unsigned>(v);
                break;
            case 'S': {
                if (!readDigits(e.count, v)) return std::nullopt;
                // Scales to milliseconds: 5 from one S becomes 500, 123456 from six becomes 123.
                for (size_t n = e.count; n < 3; ++n) v *= 10;
                for (size_t n = e.count; n > 3; --n) v /= 10;
                millis = static_cast<unsigned>(v);
                break;
            }
            case 'Z': {
                if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
                const int sign = text[pos] == '-' ? -1 : 1;
                ++pos;
                std::int64_t h = 0, m = 0;
                if (!readDigits(2, h)) return std::nullopt;
                if (pos < text.size() && text[pos] == ':') ++pos;
                if (!readDigits(2, m) || h > 23 || m > 59) return std::nullopt;
                // +0530 and +05:30 both give 19800, which is then used in place of the zone's
                // offset.
                offset = sign * static_cast<int>(h * 3600 + m * 60);
                break;
            }
        }
    }
    // The day can be checked against its month only here, as the pattern may give day, month and
    // year in any order. Text left over fails too.
    if (pos != text.size() || day > daysInMonth(year, month)) return std::nullopt;

    const std::int64_t local = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // In a zone going from +1 to +2 hours at 01:00 UTC, local 01:30 first takes +2 and gives
    // 23:30; there the offset is +1, and the second step gives 00:30.
    std::int64_t utc = local - (offset ? *offset : zone.secondsFromGMT(static_cast<double>(local)));
    if (!offset) {
        // The zone's offset at the local reading may differ from the one at the true instant (around a
        // daylight-saving change); one more step settles it.
        utc = local - zone.secondsFromGMT(static_cast<double>(utc));
    }
    // Adds up whole milliseconds and divides once, so that floorMilliseconds() finds the same
    // millisecond again.
    return Date(static_cast<double>(utc * 1000 + millis) / 1000.0);
}

}  // namespace base
