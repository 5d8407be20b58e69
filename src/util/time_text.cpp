/*
 * Turns system clock times into UTC text. Both formatters go through split(), which gives calendar
 * fields and a nanosecond part that is not negative; rfc3339_utc prints that part when it is not
 * zero, while utc_file_stamp drops it.
 */
#include "util/time_text.hpp"

#include <fmt/format.h>

#include <ctime>

namespace velsor {
namespace {

struct Split {
    std::tm tm{};
    int64_t nanos = 0;
};

Split split(std::chrono::system_clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    int64_t secs = ns / 1'000'000'000;
    int64_t frac = ns % 1'000'000'000;
    // Division rounds towards zero, so times before 1970 can leave a negative rest: -1 ns gives
    // second 0 and rest -1, turned into second -1 and 999,999,999 ns.
    if (frac < 0) {
        frac += 1'000'000'000;
        --secs;
    }
    Split s;
    std::time_t tt = static_cast<std::time_t>(secs);
    ::gmtime_r(&tt, &s.tm);
    s.nanos = frac;
    return s;
}

}  // namespace

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
    Split s = split(t);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", s.tm.tm_year + 1900, s.tm.tm_mon + 1,
                                  s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec);
    // 500,000,000 ns gives ".500", 1,500,000 gives ".001500" and 1,500 gives ".000001500".
    if (s.nanos != 0) {
        if (s.nanos % 1'000'000 == 0) out += fmt::format(".{:03}", s.nanos / 1'000'000);
        else if (s.nanos % 1'000 == 0) out += fmt::format(".{:06}", s.nanos / 1'000);
        else out += fmt::format(".{:09}", s.nanos);
    }
    return out + "+00:00";
}

int64_t unix_seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string utc_file_stamp(std::chrono::system_clock::time_point t) {
    Split s = split(t);
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", s.tm.tm_year + 1900, s.tm.tm_mon + 1, s.tm.tm_mday,
                       s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec);
}

}  // namespace velsor
