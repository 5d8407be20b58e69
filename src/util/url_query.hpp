#pragma once
// Text as it goes into a URL's query.

#include <string>
#include <string_view>

namespace velsor {

// A-Z a-z 0-9 - . _ ~ kept, space as "+", every other byte %XX.
std::string url_encode_query(std::string_view text);

}  // namespace velsor
