#pragma once
// The scheme of a URL ("https" of "HTTPS://example.com"), read one way everywhere.

#include <optional>
#include <string>
#include <string_view>

namespace velsor {

// The scheme in lower case: the text before the first ":" when it is a letter
// followed by letters, digits, "+", "-" or "."; nothing when the text has no
// such scheme ("notes/a:b.md", ":x", "1a:b").
std::optional<std::string> url_scheme(std::string_view url);

}  // namespace velsor
