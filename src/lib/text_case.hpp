#pragma once
#include <string>
#include <string_view>

namespace velsor {

// Full Unicode lower-casing of UTF-8 text (one character may become several);
// ill-formed input is made lossy first.
std::string unicode_lower(std::string_view text);

// Full Unicode upper-casing ("ß" becomes "SS"); ill-formed input is made lossy first.
std::string unicode_upper(std::string_view text);

// True when every character of the UTF-8 text is a Unicode letter or number,
// or one of the ASCII characters in `also_allowed`. Ill-formed text is false;
// the empty text is true.
bool letters_numbers_or(std::string_view text, std::string_view also_allowed);

// The text without leading and trailing Unicode white space.
std::string_view unicode_trim(std::string_view text);

}  // namespace velsor
