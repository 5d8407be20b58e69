#include "ai/memory/record_reading.hpp"

#include "lib/arguments.hpp"

#include <fmt/format.h>

#include <limits>

namespace velsor::memory {

using Json = nlohmann::json;

std::string invalid_type(const Json& v, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json(v), expected);
}

namespace {

std::string invalid_value(const Json& v, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe_json(v), expected);
}

Result<int64_t> read_integer(const Json& v, int64_t min, int64_t max, std::string_view name) {
    if (v.is_number_unsigned()) {
        uint64_t n = v.get<uint64_t>();
        if (n > static_cast<uint64_t>(max)) return fail(invalid_value(v, name));
        return static_cast<int64_t>(n);
    }
    if (v.is_number_integer()) {
        int64_t n = v.get<int64_t>();
        if (n < min || n > max) return fail(invalid_value(v, name));
        return n;
    }
    return fail(invalid_type(v, name));
}

}  // namespace

Result<std::vector<const Json*>> record_fields(const json_text::Document& doc, const Json& value,
                                               std::string_view record_name, std::span<const FieldSpec> fields) {
    std::vector<const Json*> out(fields.size(), nullptr);
    if (value.is_object()) {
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
            if (!fields[i].required && it->is_null()) continue;
            out[i] = &*it;
        }
        return out;
    }
    if (value.is_array()) {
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

Result<std::string> read_text(const Json& v) {
    if (!v.is_string()) return fail(invalid_type(v, "a string"));
    return v.get<std::string>();
}

Result<std::vector<std::string>> read_text_list(const Json& v) {
    if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const Json& e : v) out.push_back(VELSOR_TRY(read_text(e)));
    return out;
}

Result<float> read_f32(const Json& v) {
    if (!v.is_number()) return fail(invalid_type(v, "f32"));
    return static_cast<float>(v.get<double>());
}

Result<int64_t> read_i64(const Json& v) {
    return read_integer(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), "i64");
}

Result<int32_t> read_i32(const Json& v) {
    return static_cast<int32_t>(
        VELSOR_TRY(read_integer(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), "i32")));
}

Result<uint32_t> read_u32(const Json& v) {
    return static_cast<uint32_t>(VELSOR_TRY(read_integer(v, 0, std::numeric_limits<uint32_t>::max(), "u32")));
}

}  // namespace velsor::memory
