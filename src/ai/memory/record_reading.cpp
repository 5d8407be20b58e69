/*
 * Turns a parsed JSON record into one value pointer per declared field, and JSON numbers into
 * fixed-width types. record_fields settles the shape, meaning keys, repeats, length and nulls; the
 * scalar readers then check each value's type and range.
 */
#include "ai/memory/record_reading.hpp"

#include <fmt/format.h>

#include <limits>

namespace velsor::ai::memory {

using Json = nlohmann::json;

// The pointers lead into `value`, which must outlive the result.
Result<std::vector<const Json*>> record_fields(const json_text::Document& doc, const Json& value,
                                               std::string_view record_name, std::span<const FieldSpec> fields) {
    std::vector<const Json*> out(fields.size(), nullptr);
    if (value.is_object()) {
        // A parsed object holds one value per key, so repeats can only be learnt from the
        // document. A repeated key that is not among `fields` is not refused here.
        if (auto repeated = doc.repeated_key(value)) {
            for (const FieldSpec& f : fields) {
                if (f.key == *repeated) return fail(fmt::format("duplicate field `{}`", f.key));
            }
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            auto it = value.find(fields[i].key);
            if (it == value.end()) {
                if (fields[i].required) return fail(fmt::format("missing field `{}`", fields[i].key));
                continue;
            }
            // Only optional fields lose their null; a required one keeps its pointer, and the
            // reader of that value has to deal with the null.
            if (!fields[i].required && it->is_null()) continue;
            out[i] = &*it;
        }
        return out;
    }
    if (value.is_array()) {
        // An array cannot leave out optional fields: with three fields, two elements fail, and
        // null must hold the place of an absent value.
        if (value.size() < fields.size()) {
            return fail(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                                    record_name, fields.size()));
        }
        if (value.size() > fields.size()) {
            return fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!fields[i].required && value[i].is_null()) continue;
            out[i] = &value[i];
        }
        return out;
    }
    return fail(invalid_type(value, fmt::format("struct {}", record_name)));
}

Result<float> read_f32(const Json& v) {
    if (!v.is_number()) return fail(invalid_type(v, "f32"));
    return static_cast<float>(v.get<double>());
}

Result<int32_t> read_i32(const Json& v) {
    if (!v.is_number_integer()) return fail(invalid_type(v, "i32"));
    // An unsigned value above the int64_t maximum is clamped, because conversion would wrap it:
    // 18446744073709551615 would become -1 and pass the range check below. Clamped, it fails there
    // as it must.
    int64_t n = v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                    ? std::numeric_limits<int64_t>::max()
                    : v.get<int64_t>();
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
        return fail(velsor::invalid_value(v, "i32"));
    }
    return static_cast<int32_t>(n);
}

Result<uint32_t> read_u32(const Json& v) {
    return static_cast<uint32_t>(VELSOR_TRY(velsor::read_unsigned(v, std::numeric_limits<uint32_t>::max(), "u32")));
}

}  // namespace velsor::ai::memory
