#pragma once
// Reading the memory subsystem's records from JSON files: keys matched
// exactly, a missing required key or a repeated one refused, unknown keys
// skipped, an array of the values in declared order accepted in place of an
// object. The scalar readers are the dispatcher's (dispatch/json_values.hpp).

#include "dispatch/json_values.hpp"
#include "util/json_text.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai::memory {

using velsor::invalid_type;
using velsor::read_string;
using velsor::read_string_list;

struct FieldSpec {
    std::string_view key;
    bool required = true;  // optional fields read absent or null as none
};

// One pointer per field in declared order; nullptr for an optional field that
// is absent or null.
Result<std::vector<const nlohmann::json*>> record_fields(const json_text::Document& doc, const nlohmann::json& value,
                                                          std::string_view record_name,
                                                          std::span<const FieldSpec> fields);

// Any JSON number, narrowed to a 32-bit float.
Result<float> read_f32(const nlohmann::json& v);
// Integers only (no fraction), within the type's range.
Result<int32_t> read_i32(const nlohmann::json& v);
Result<uint32_t> read_u32(const nlohmann::json& v);
using velsor::read_signed;  // i64

}  // namespace velsor::ai::memory
