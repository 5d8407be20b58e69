#pragma once
#include <string>
#include <string_view>

namespace velsor::utf8 {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid(std::string_view bytes);

// Replaces every ill-formed sequence with U+FFFD, one per maximal subpart, as the
// WHATWG decoder does; valid input comes back unchanged.
std::string lossy(std::string_view bytes);

}  // namespace velsor::utf8
