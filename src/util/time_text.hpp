#pragma once
// Times written as text in the program's records.

#include <chrono>
#include <cstdint>
#include <string>

namespace velsor {

// RFC 3339 in UTC with the offset written "+00:00": seconds, then a fraction
// only when there is one, of 3, 6 or 9 digits (the fewest that hold it).
std::string rfc3339_utc(std::chrono::system_clock::time_point t);

// The current Unix time in whole seconds.
int64_t unix_seconds_now();

// A compact UTC stamp for file names: "%Y%m%dT%H%M%SZ".
std::string utc_file_stamp(std::chrono::system_clock::time_point t);

}  // namespace velsor
