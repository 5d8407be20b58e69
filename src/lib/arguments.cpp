/*
 * Turns the JSON payload of a command call into typed argument values, or into one error text that
 * names the argument and the command. decode_arguments walks the command's specs in order, looks
 * up each key in the payload and hands the value to convert, which picks a scalar reader, a list
 * reader or read_record. Records are described by tables of fields, so one function checks all of
 * them. The readers return a Result, and the first failure travels up through VELSOR_TRY unchanged
 * until decode_arguments wraps it. Handlers then fetch the values by key from Arguments.
 */
#include "lib/arguments.hpp"

#include <fmt/format.h>

#include <functional>
#include <limits>

namespace velsor {
namespace {

using Json = nlohmann::json;

// For a value of the wrong JSON kind: read_bool given 5 answers "invalid type: integer `5`,
// expected a boolean".
std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json(value), expected);
}

// For a value of the right kind that lies outside the range, such as 70000 for a u16.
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
    // is_number_integer() is true for unsigned numbers as well, so this test has to come first;
    // otherwise a number above the int64_t range would be read through int64_t.
    if (v.is_number_unsigned()) {
        uint64_t n = v.get<uint64_t>();
        if (n > max) return fail(invalid_value(v, expected));
        return n;
    }
    if (v.is_number_integer()) {
        int64_t n = v.get<int64_t>();
        // The sign is tested before the cast: -1 cast to uint64_t is the largest value there is
        // and would pass a u64 limit.
        if (n < 0 || static_cast<uint64_t>(n) > max) return fail(invalid_value(v, expected));
        return static_cast<uint64_t>(n);
    }
    // A number written 3.0 is stored as floating point and ends here, even though it is whole.
    return fail(invalid_type(v, expected));
}

Result<int64_t> read_signed(const Json& v) {
    if (v.is_number_unsigned()) {
        uint64_t n = v.get<uint64_t>();
        // Anything above 9223372036854775807 would come out of the cast below as a negative
        // number.
        if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return fail(invalid_value(v, "i64"));
        return static_cast<int64_t>(n);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    return fail(invalid_type(v, "i64"));
}

// Whole numbers are accepted too, so a temperature may be written 1 as well as 1.0.
Result<double> read_f64(const Json& v) {
    if (!v.is_number()) return fail(invalid_type(v, "f64"));
    return v.get<double>();
}

Result<std::vector<std::string>> read_string_list(const Json& v) {
    if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    // The first element that is not a string fails the whole list, and its message does not tell
    // the position.
    for (const auto& e : v) out.push_back(VELSOR_TRY(read_string(e)));
    return out;
}

Result<RecordJson> read_string_map(const Json& v) {
    if (!v.is_object()) return fail(invalid_type(v, "a map"));
    RecordJson out = RecordJson::object();
    // Every value must be a string; a number or null under one key refuses the whole map.
    for (const auto& [k, e] : v.items()) out[k] = VELSOR_TRY(read_string(e));
    return out;
}

Result<std::vector<uint8_t>> read_bytes(const Json& v) {
    if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
    std::vector<uint8_t> out;
    out.reserve(v.size());
    // The limit of 255 is checked before the cast, so the cast cannot lose bits: 256 answers
    // "invalid value: integer `256`, expected u8".
    for (const auto& e : v) out.push_back(static_cast<uint8_t>(VELSOR_TRY(read_unsigned(e, 255, "u8"))));
    return out;
}

// ---- records -----------------------------------------------------------------

enum class Presence {
    Required,   // absent: "missing field"; short array: "invalid length"
    Defaulted,  // absent or left off the end of an array: the default
    Optional,   // absent or null: no value (left out); must be there in an array
};

// One row of a record's table. `read` gets the value found in the JSON and gives back what is
// stored under the same key.
struct Field {
    std::string_view key;
    Presence presence;
    std::function<Result<RecordJson>(const Json&)> read;
    // Stored as it stands without passing through `read`, so it must already have the form that
    // `read` would give.
    RecordJson fallback = nullptr;  // for Defaulted
    // Matters for fields that are not Optional: without it a null goes to `read`, which may refuse
    // it.
    bool null_is_none = false;      // null gives no value (stored as null)
};

// The order of `fields` is part of the format: a record sent as an array is matched to them by
// position, so moving a row changes what such an array means.
struct RecordSpec {
    std::string_view name;
    std::vector<Field> fields;
};

// Declared ahead because a field's reader may itself read a record, as the `function` field of a
// tool call does.
Result<RecordJson> read_record(const RecordSpec& spec, const Json& v);

// Gives a typed reader the one signature Field::read needs. The reader is captured by copy, so the
// closure stays usable inside the static tables after the call that built it.
template <typename F>
auto as_record_json(F f) {
    return [f](const Json& v) -> Result<RecordJson> { return RecordJson(VELSOR_TRY(f(v))); };
}

// Stores one value that is present in the JSON under the field's key; absent ones are settled by
// read_record before this is called.
Result<RecordJson> read_field(const Field& field, const Json& v, RecordJson& into) {
    // A Defaulted field gets its default only when it is absent. Null for `system_prompt`
    // therefore goes on to read_string and fails with "invalid type: null, expected a string".
    if (v.is_null() && (field.presence == Presence::Optional || field.null_is_none)) {
        // An Optional field leaves no key behind, while a null_is_none field keeps its key with
        // null.
        if (field.presence != Presence::Optional) into[field.key] = nullptr;
        return into;
    }
    into[field.key] = VELSOR_TRY(field.read(v));
    return into;
}

// Accepts a record in two forms, an object looked up by key or an array matched by position. The
// result is always an object keyed by field name, so handlers need not know which form was sent.
Result<RecordJson> read_record(const RecordSpec& spec, const Json& v) {
    RecordJson out = RecordJson::object();
    if (v.is_object()) {
        // The loop runs over the table and not over the input, so keys the table does not name are
        // dropped without an error.
        for (const Field& field : spec.fields) {
            auto it = v.find(field.key);
            if (it == v.end()) {
                switch (field.presence) {
                case Presence::Required: return fail(fmt::format("missing field `{}`", field.key));
                case Presence::Defaulted: out[field.key] = field.fallback; break;
                case Presence::Optional: break;
                }
                continue;
            }
            VELSOR_TRY(read_field(field, *it, out));
        }
        return out;
    }
    if (v.is_array()) {
        // Checked first, so the loop below never leaves elements of the array unread.
        if (v.size() > spec.fields.size()) {
            return fail(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
        }
        for (size_t i = 0; i < spec.fields.size(); ++i) {
            const Field& field = spec.fields[i];
            if (i >= v.size()) {
                // Only Defaulted fields may be left off the end. An EnvVar sent as ["A"] lacks its
                // value and answers "invalid length 1, expected struct EnvVar with 2 elements"; an
                // Optional field must be given as null to be skipped.
                if (field.presence != Presence::Defaulted) {
                    return fail(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(),
                                            spec.name, spec.fields.size()));
                }
                out[field.key] = field.fallback;
                continue;
            }
            VELSOR_TRY(read_field(field, v[i], out));
        }
        return out;
    }
    return fail(invalid_type(v, fmt::format("struct {}", spec.name)));
}

// An empty array gives an empty list; one bad record refuses the whole list.
Result<RecordJson> read_record_list(const RecordSpec& spec, const Json& v) {
    if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
    RecordJson out = RecordJson::array();
    for (const auto& e : v) out.push_back(VELSOR_TRY(read_record(spec, e)));
    return out;
}

// The match is exact, so "HTTP" is refused. The Defaulted "stdio" in the server table does not
// pass through here and has to stay one of the two names.
Result<RecordJson> read_transport(const Json& v) {
    if (!v.is_string()) return fail(invalid_type(v, "a string"));
    const auto& s = v.get_ref<const std::string&>();
    if (s != "stdio" && s != "http") return fail(fmt::format("unknown variant `{}`, expected `stdio` or `http`", s));
    return RecordJson(s);
}

// Built at the first call and kept for the life of the program, like the other tables below, so
// the reference stays valid. `provider_keys` needs no as_record_json because read_string_map
// already gives a RecordJson.
const RecordSpec& ai_config_spec() {
    static const RecordSpec spec{
        "AiConfig",
        {
            {"api_url", Presence::Required, as_record_json(read_string)},
            {"api_key", Presence::Required, as_record_json(read_string)},
            {"model", Presence::Required, as_record_json(read_string)},
            {"temperature", Presence::Required, as_record_json(read_f64)},
            {"max_tokens", Presence::Required,
             as_record_json([](const Json& v) { return read_unsigned(v, UINT32_MAX, "u32"); })},
            {"system_prompt", Presence::Defaulted, as_record_json(read_string), ""},
            {"base_prompt", Presence::Defaulted, as_record_json(read_string), ""},
            {"search_api_key", Presence::Defaulted, as_record_json(read_string), ""},
            {"search_provider", Presence::Defaulted, as_record_json(read_string), ""},
            {"provider_keys", Presence::Defaulted, read_string_map, RecordJson::object()},
        }};
    return spec;
}

// An absent `url` and a null one both end up stored as null. The other defaulted fields may be
// absent but not null.
const RecordSpec& mcp_server_config_spec() {
    static const RecordSpec spec{
        "McpServerConfig",
        {
            {"id", Presence::Required, as_record_json(read_string)},
            {"name", Presence::Required, as_record_json(read_string)},
            {"command", Presence::Defaulted, as_record_json(read_string), ""},
            {"args", Presence::Defaulted, as_record_json(read_string_list), RecordJson::array()},
            {"env", Presence::Defaulted, read_string_map, RecordJson::object()},
            {"enabled", Presence::Defaulted, as_record_json(read_bool), true},
            {"transport", Presence::Defaulted, read_transport, "stdio"},
            {"url", Presence::Defaulted, as_record_json(read_string), nullptr, /*null_is_none=*/true},
        }};
    return spec;
}

const RecordSpec& env_var_spec() {
    static const RecordSpec spec{"EnvVar",
                                 {
                                     {"key", Presence::Required, as_record_json(read_string)},
                                     {"value", Presence::Required, as_record_json(read_string)},
                                 }};
    return spec;
}

const RecordSpec& function_call_spec() {
    static const RecordSpec spec{"FunctionCall",
                                 {
                                     {"name", Presence::Required, as_record_json(read_string)},
                                     {"arguments", Presence::Required, as_record_json(read_string)},
                                 }};
    return spec;
}

// The nested record is read through its own table, so a fault inside `function` reports the inner
// field, for example "missing field `arguments`".
const RecordSpec& tool_call_spec() {
    static const RecordSpec spec{
        "ToolCall",
        {
            {"id", Presence::Required, as_record_json(read_string)},
            {"type", Presence::Required, as_record_json(read_string)},
            {"function", Presence::Required, [](const Json& v) { return read_record(function_call_spec(), v); }},
        }};
    return spec;
}

// A message with null `content` comes out without that key, the same as one that never had it.
const RecordSpec& chat_message_spec() {
    static const RecordSpec spec{
        "ChatMessage",
        {
            {"role", Presence::Required, as_record_json(read_string)},
            {"content", Presence::Optional, as_record_json(read_string)},
            {"tool_calls", Presence::Optional, [](const Json& v) { return read_record_list(tool_call_spec(), v); }},
            {"tool_call_id", Presence::Optional, as_record_json(read_string)},
        }};
    return spec;
}

// ---- one argument ---------------------------------------------------------------

bool is_optional(ArgType type) {
    // For these types a missing key and an explicit null both count as no value, in
    // decode_arguments and in convert.
    switch (type) {
    case ArgType::OptionalText:
    case ArgType::OptionalBoolean:
    case ArgType::OptionalU32:
    case ArgType::OptionalU64:
    case ArgType::OptionalEnvVarList: return true;
    default: return false;
    }
}

// Maps each argument type to its reader and limits. An empty ArgValue stands for no value.
Result<ArgValue> convert(ArgType type, const Json& v) {
    // Must come before the switch, because optional types share their readers with the required
    // ones and those readers refuse null.
    if (v.is_null() && is_optional(type)) return ArgValue{};
    switch (type) {
    case ArgType::Text:
    case ArgType::OptionalText: return ArgValue(VELSOR_TRY(read_string(v)));
    case ArgType::Boolean:
    case ArgType::OptionalBoolean: return ArgValue(VELSOR_TRY(read_bool(v)));
    case ArgType::U16: return ArgValue(VELSOR_TRY(read_unsigned(v, UINT16_MAX, "u16")));
    case ArgType::U32:
    case ArgType::OptionalU32: return ArgValue(VELSOR_TRY(read_unsigned(v, UINT32_MAX, "u32")));
    // The limit is the whole uint64_t range, so among integers only negative ones fail here.
    case ArgType::OptionalU64: return ArgValue(VELSOR_TRY(read_unsigned(v, UINT64_MAX, "u64")));
    case ArgType::I64: return ArgValue(VELSOR_TRY(read_signed(v)));
    case ArgType::Bytes: return ArgValue(VELSOR_TRY(read_bytes(v)));
    case ArgType::TextList: return ArgValue(VELSOR_TRY(read_string_list(v)));
    case ArgType::OptionalEnvVarList: return ArgValue(VELSOR_TRY(read_record_list(env_var_spec(), v)));
    case ArgType::ChatMessageList: return ArgValue(VELSOR_TRY(read_record_list(chat_message_spec(), v)));
    case ArgType::AiConfig: return ArgValue(VELSOR_TRY(read_record(ai_config_spec(), v)));
    case ArgType::McpServerConfig: return ArgValue(VELSOR_TRY(read_record(mcp_server_config_spec(), v)));
    // Taken unchecked, null included; only a missing key is an error for this type.
    case ArgType::AnyJson: return ArgValue(v);
    // decode_arguments settles these two before it calls convert; the cases keep the switch
    // complete.
    case ArgType::AppHandle:
    case ArgType::State: return ArgValue{};
    }
    return ArgValue{};
}

}  // namespace

// Scalars are shown with their value, arrays and objects only by their kind.
std::string describe_json(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_float: {
        std::string text = fmt::format("{}", v.get<double>());
        // fmt writes 3.0 as "3", which would read like an integer, so ".0" is added. The letters
        // searched for leave exponents, "inf" and "nan" as they are.
        if (text.find_first_of(".eEna") == std::string::npos) text += ".0";
        return fmt::format("floating point `{}`", text);
    }
    // With the `replace` handler, bytes that are not valid UTF-8 become replacement characters;
    // the default handler would throw while the error text is being made.
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "discarded value";
    }
    return "value";
}

// Gives nullopt both for an empty value and for one of another type, so asking with the wrong
// accessor looks like an argument left out. A key the command does not declare throws in at(). The
// accessors below behave the same way.
std::optional<std::string> Arguments::optional_text(std::string_view key) const {
    const ArgValue& v = at(key);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return std::nullopt;
}

std::optional<bool> Arguments::optional_boolean(std::string_view key) const {
    const ArgValue& v = at(key);
    if (auto* b = std::get_if<bool>(&v)) return *b;
    return std::nullopt;
}

std::optional<uint32_t> Arguments::optional_u32(std::string_view key) const {
    const ArgValue& v = at(key);
    // Numbers are held as uint64_t whatever their declared width. convert has limited OptionalU32
    // to 32 bits, but an OptionalU64 argument read through here would lose its high bits.
    if (auto* n = std::get_if<uint64_t>(&v)) return static_cast<uint32_t>(*n);
    return std::nullopt;
}

std::optional<uint64_t> Arguments::optional_u64(std::string_view key) const {
    const ArgValue& v = at(key);
    if (auto* n = std::get_if<uint64_t>(&v)) return *n;
    return std::nullopt;
}

// Lists of records come through here too, as one RecordJson array.
std::optional<RecordJson> Arguments::record(std::string_view key) const {
    const ArgValue& v = at(key);
    if (auto* r = std::get_if<RecordJson>(&v)) return *r;
    return std::nullopt;
}

// The reference points into this object and lives no longer than it does.
const ArgValue& Arguments::at(std::string_view key) const {
    for (const auto& [k, v] : m_values) {
        if (k == key) return v;
    }
    // Reached only for a key that was never added. decode_arguments adds an entry for each spec,
    // empty ones included, so this means the handler and its spec disagree.
    throw std::logic_error(fmt::format("no argument {}", key));
}

// On success the result holds one entry per spec, in spec order. Payload keys that no spec names
// are ignored, and the first argument that fails ends the decoding.
Result<Arguments> decode_arguments(std::string_view command, std::span<const ArgSpec> specs, const Json& payload) {
    Arguments args;
    for (const ArgSpec& spec : specs) {
        // These are not taken from the payload, so a key of that name sent by the caller has no
        // effect.
        if (spec.type == ArgType::AppHandle || spec.type == ArgType::State) {
            args.add(spec.key, ArgValue{});
            continue;
        }
        auto wrap = [&](const std::string& inner) {
            return fail(fmt::format("invalid args `{}` for command `{}`: {}", spec.key, command, inner));
        };
        const Json* found = nullptr;
        // A payload that is no object counts as one without keys, so a command whose arguments are
        // all optional can be called with null.
        if (payload.is_object()) {
            auto it = payload.find(spec.key);
            if (it != payload.end()) found = &*it;
        }
        if (!found) {
            if (is_optional(spec.type)) {
                args.add(spec.key, ArgValue{});
                continue;
            }
            return wrap(fmt::format("command {} missing required key {}", command, spec.key));
        }
        auto value = convert(spec.type, *found);
        if (!value) return wrap(value.error());
        args.add(spec.key, std::move(*value));
    }
    return args;
}

}  // namespace velsor
