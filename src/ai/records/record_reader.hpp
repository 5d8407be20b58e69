#pragma once
// The shared rules by which the chat records are read from JSON values: a
// record is an object (keys matched exactly, others skipped, a known key given
// twice in the text refused) or an array holding every field in declared order.

#include "dispatch/json_values.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai::records {

using Json = nlohmann::json;

struct FieldRule {
    std::string_view key;
    bool required;  // absent: "missing field"
    bool nullable;  // null counts as absent (else null must pass `read`)
    std::function<Status(const Json&)> read;
};

// Reads the fields of one record named `name` ("ChatMessage").
Status read_fields(const Json& value, std::string_view name, std::span<const FieldRule> fields);

using velsor::invalid_type;
using velsor::read_string;
// Only an integer written without fraction or exponent, and not negative.
inline Result<uint64_t> read_u64(const Json& value) { return velsor::read_unsigned(value, UINT64_MAX, "u64"); }

// Reads an array with `read` applied to each element, in order.
template <typename T>
Result<std::vector<T>> read_list(const Json& value, const std::function<Result<T>(const Json&)>& read) {
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& element : value) out.push_back(VELSOR_TRY(read(element)));
    return out;
}

}  // namespace velsor::ai::records
