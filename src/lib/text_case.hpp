#pragma once
#include <string>
#include <string_view>

namespace velsor {

// Full Unicode lower-casing of UTF-8 text (one character may become several);
// ill-formed input is made lossy first.
std::string unicode_lower(std::string_view text);

}  // namespace velsor
