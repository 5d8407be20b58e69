#pragma once
// Small text helpers shared by the subsystems.

#include <string>
#include <string_view>

namespace velsor::text {

// `value` without leading and trailing ASCII white space (space, \t \n \v \f \r).
inline std::string trim(std::string_view value) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    auto first = value.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    auto last = value.find_last_not_of(kSpace);
    return std::string(value.substr(first, last - first + 1));
}

}  // namespace velsor::text
