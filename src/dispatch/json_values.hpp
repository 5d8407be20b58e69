#pragma once
// Reading one JSON value as a typed argument or record field, with the exact
// refusal texts the page shows ("invalid type: string \"x\", expected u32").
// Shared by the argument decoder and every subsystem's own record readers.

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velsor {

using Json = nlohmann::json;
// Decoded records keep their fields in declared order.
using RecordJson = nlohmann::ordered_json;

std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);

Result<std::string> read_string(const Json& v);
Result<bool> read_bool(const Json& v);
// Only numbers written without fraction or exponent are integers.
Result<uint64_t> read_unsigned(const Json& v, uint64_t max, std::string_view expected);
Result<int64_t> read_signed(const Json& v);
Result<double> read_f64(const Json& v);
Result<std::vector<std::string>> read_string_list(const Json& v);
Result<RecordJson> read_string_map(const Json& v);
Result<std::vector<uint8_t>> read_bytes(const Json& v);

}  // namespace velsor

namespace velsor {
// How the JSON reader names a value in its messages: "integer `5`",
// "string \"x\"", "floating point `3.5`", "map", ...
std::string describe_json(const nlohmann::json& value);
}  // namespace velsor
