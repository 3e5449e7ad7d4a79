// A point in time as seconds since 1970-01-01 00:00:00 UTC, with formatting and parsing by pattern.
// Any thread; a plain value.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// A time zone for formatting: UTC, the device's local zone, or a fixed offset from UTC.
class TimeZone {
public:
    static TimeZone utc() noexcept { return TimeZone(Kind::Fixed, 0); }
    static TimeZone local() noexcept { return TimeZone(Kind::Local, 0); }
    static TimeZone fixed(int secondsFromGMT) noexcept { return TimeZone(Kind::Fixed, secondsFromGMT); }

    // The offset in effect at the given time (seconds since 1970); the local zone follows daylight saving.
    [[nodiscard]] int secondsFromGMT(double secondsSince1970) const noexcept;

private:
    enum class Kind { Fixed, Local };
    TimeZone(Kind kind, int offset) noexcept : _kind(kind), _offset(offset) {}
    Kind _kind;
    int _offset;
};

class Date {
public:
    constexpr Date() noexcept = default;
    constexpr explicit Date(double secondsSince1970) noexcept : _seconds(secondsSince1970) {}

    [[nodiscard]] static Date now() noexcept;
    [[nodiscard]] static constexpr Date distantPast() noexcept { return Date(-62135769600.0); }
    [[nodiscard]] static constexpr Date distantFuture() noexcept { return Date(64092211200.0); }

    [[nodiscard]] constexpr double timeIntervalSince1970() const noexcept { return _seconds; }
    [[nodiscard]] double timeIntervalSinceNow() const noexcept { return _seconds - now()._seconds; }
    [[nodiscard]] constexpr double timeIntervalSinceDate(Date other) const noexcept { return _seconds - other._seconds; }
    [[nodiscard]] constexpr Date dateByAddingTimeInterval(double seconds) const noexcept { return Date(_seconds + seconds); }

    friend constexpr auto operator<=>(const Date&, const Date&) noexcept = default;

    // Formats with a date pattern: "yyyy" year, "MM" month, "dd" day, "HH" hour (00-23), "mm" minute,
    // "ss" second, "SSS" milliseconds (truncated), "Z" the zone offset as "+hhmm", text in single quotes
    // literal ("''" is a quote), any other character as it stands. A date that is not finite or lies
    // more than 9e15 seconds (about 285 million years) from 1970 formats as "".
    [[nodiscard]] std::string format(std::string_view pattern, TimeZone zone = TimeZone::utc()) const;
    // Reads a text written with the same pattern elements; a "Z" element gives the zone, otherwise the
    // given zone applies. Nothing when the text does not match the pattern completely.
    [[nodiscard]] static std::optional<Date> parse(std::string_view pattern, std::string_view text,
                                                   TimeZone zone = TimeZone::utc());

    // "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" in UTC: the date text of analytics payloads.
    [[nodiscard]] std::string iso8601() const { return format(ISO8601Pattern); }
    [[nodiscard]] static std::optional<Date> fromISO8601(std::string_view text) { return parse(ISO8601Pattern, text); }
    // "yyyy-MM-dd HH:mm:ss +0000" in UTC: how a date shows in logs.
    [[nodiscard]] std::string description() const { return format("yyyy-MM-dd HH:mm:ss Z"); }

    static constexpr std::string_view ISO8601Pattern = "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'";
    // The same followed by the numeric zone offset, for dates in the device's zone ("...000Z+0100").
    static constexpr std::string_view ISO8601WithOffsetPattern = "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'Z";

private:
    double _seconds = 0;
};

}  // namespace base
