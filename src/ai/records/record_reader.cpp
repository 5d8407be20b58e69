#include "ai/records/record_reader.hpp"

#include "ai/records/json_text.hpp"
#include "lib/arguments.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velsor::ai::records {

std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json(value), expected);
}

Result<std::string> read_string(const Json& value) {
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    return value.get<std::string>();
}

// Only an integer written without fraction or exponent, and not negative.
Result<uint64_t> read_u64(const Json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) {
        auto n = value.get<int64_t>();
        if (n < 0) return fail(fmt::format("invalid value: {}, expected u64", describe_json(value)));
        return static_cast<uint64_t>(n);
    }
    return fail(invalid_type(value, "u64"));
}

Status read_fields(const Json& value, std::string_view name, std::span<const FieldRule> fields) {
    if (value.is_object()) {
        for (const auto& repeated : repeated_keys(value)) {
            if (std::ranges::any_of(fields, [&](const FieldRule& f) { return f.key == repeated; })) {
                return fail(fmt::format("duplicate field `{}`", repeated));
            }
        }
        for (const FieldRule& field : fields) {
            auto it = value.find(field.key);
            if (it == value.end()) {
                if (field.required) return fail(fmt::format("missing field `{}`", field.key));
                continue;
            }
            if (it->is_null() && field.nullable) continue;
            VELSOR_TRY(field.read(*it));
        }
        return {};
    }
    if (value.is_array()) {
        if (value.size() != fields.size()) {
            return fail(fmt::format("invalid length {}, expected struct {} with {} element{}", value.size(), name,
                                    fields.size(), fields.size() == 1 ? "" : "s"));
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            if (value[i].is_null() && fields[i].nullable) continue;
            VELSOR_TRY(fields[i].read(value[i]));
        }
        return {};
    }
    return fail(invalid_type(value, fmt::format("struct {}", name)));
}

}  // namespace velsor::ai::records
