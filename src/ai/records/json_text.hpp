#pragma once
// Reading a record from JSON text, where the text itself is checked: the
// general JSON library accepts a byte-order mark and keeps the last of two
// equal keys, both of which a stored or streamed record must refuse.

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai {

// One JSON value from `text`: well-formed UTF-8 without a byte-order mark,
// only spaces, tabs, line feeds and carriage returns around the value. Each
// object whose text repeats a key remembers the repeated names (see
// repeated_keys); nothing else about the value differs from a plain parse.
Result<nlohmann::json> parse_json_text(std::string_view text);

// The keys that the text of `object` gave more than once (empty for values
// that did not come from parse_json_text).
std::vector<std::string> repeated_keys(const nlohmann::json& object);

// True for the member that parse_json_text adds; readers that walk every
// member of an object (maps) skip it.
bool is_repeat_marker(std::string_view key);

}  // namespace velsor::ai
