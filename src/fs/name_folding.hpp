#pragma once
// Unicode lower-case forms of names, for the listing order and name search.

#include <string>
#include <string_view>

namespace velsor::fs {

// The default Unicode lower-case mapping of a UTF-8 text (ill-formed bytes
// become U+FFFD first). ASCII-only texts take a quick path.
std::string fold_lower(std::string_view text);

}  // namespace velsor::fs
