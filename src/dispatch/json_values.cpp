/*
 * Converts a JSON value to a typed C++ value, or to a refusal text that names the value found and
 * what was expected. The scalar readers check the stored kind before extracting, and their
 * refusals get the value's name from describe_json. The list, map and byte readers pass each
 * element to a scalar reader and stop at the first refusal, which therefore describes the element
 * and not the container.
 */
#include "dispatch/json_values.hpp"

#include <fmt/format.h>

#include <limits>

namespace velsor {

std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json(value), expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe_json(value), expected);
}

// ---- scalars ---------------------------------------------------------------

Result<std::string> read_string(const Json& v) {
    if (!v.is_string()) return fail(invalid_type(v, "a string"));
    return v.get<std::string>();
}

Result<bool> read_bool(const Json& v) {
    if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

// Only numbers written without fraction or exponent are integers.
Result<uint64_t> read_unsigned(const Json& v, uint64_t max, std::string_view expected) {
    // This test comes first because is_number_integer is also true for unsigned values, and
    // reading a large one as int64_t would turn it negative. With max 255, 256 is an invalid
    // value, while 2.0 is an invalid type.
    if (v.is_number_unsigned()) {
        uint64_t n = v.get<uint64_t>();
        if (n > max) return fail(invalid_value(v, expected));
        return n;
    }
    // Parsed negatives arrive here. The sign is tested before the cast, since -1 would become the
    // largest uint64_t and pass a max of that size.
    if (v.is_number_integer()) {
        int64_t n = v.get<int64_t>();
        if (n < 0 || static_cast<uint64_t>(n) > max) return fail(invalid_value(v, expected));
        return static_cast<uint64_t>(n);
    }
    return fail(invalid_type(v, expected));
}

Result<int64_t> read_signed(const Json& v) {
    if (v.is_number_unsigned()) {
        uint64_t n = v.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return fail(invalid_value(v, "i64"));
        return static_cast<int64_t>(n);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    return fail(invalid_type(v, "i64"));
}

// Integers are accepted too; beyond 2^53 they may be rounded.
Result<double> read_f64(const Json& v) {
    if (!v.is_number()) return fail(invalid_type(v, "f64"));
    return v.get<double>();
}

Result<std::vector<std::string>> read_string_list(const Json& v) {
    if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(VELSOR_TRY(read_string(e)));
    return out;
}

Result<RecordJson> read_string_map(const Json& v) {
    if (!v.is_object()) return fail(invalid_type(v, "a map"));
    RecordJson out = RecordJson::object();
    // Json iterates its keys in sorted order, so the result is sorted too, whatever order the
    // sender used.
    for (const auto& [k, e] : v.items()) out[k] = VELSOR_TRY(read_string(e));
    return out;
}

Result<std::vector<uint8_t>> read_bytes(const Json& v) {
    if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
    std::vector<uint8_t> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(static_cast<uint8_t>(VELSOR_TRY(read_unsigned(e, 255, "u8"))));
    return out;
}

}  // namespace velsor

namespace velsor {

using Json = nlohmann::json;

std::string describe_json(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_float: {
        std::string text = fmt::format("{}", v.get<double>());
        // Keeps a whole float distinct from an integer: 3 becomes `3.0`, while 3.5, 1e+20, nan and
        // inf already contain one of these characters.
        if (text.find_first_of(".eEna") == std::string::npos) text += ".0";
        return fmt::format("floating point `{}`", text);
    }
    // dump adds the quotes and escapes; the replace handler substitutes invalid UTF-8, where the
    // default would throw while building a refusal.
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "discarded value";
    }
    return "value";
}

}  // namespace velsor
