/*
 * Applies a table of field rules to one JSON value, given as an object or as a positional array.
 * Setters run in rule order and write into the caller's record, so a failure part way leaves
 * earlier fields filled; callers return the error and drop that record.
 */
#include "ai/records/record_reader.hpp"

#include "util/json_text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velsor::ai::records {

Status read_fields(const Json& value, std::string_view name, std::span<const FieldRule> fields) {
    if (value.is_object()) {
        // Runs before any setter, so a repeated known key is reported ahead of a missing field or
        // a bad value.
        for (const auto& repeated : json_text::repeated_keys(value)) {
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
            // The setter is not called, so the target keeps its initial value.
            if (it->is_null() && field.nullable) continue;
            VELSOR_TRY(field.read(*it));
        }
        return {};
    }
    if (value.is_array()) {
        // Optional fields still need a slot here: two rules and a one-element array fail.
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
