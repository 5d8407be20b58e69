/*
 * Turns a call's JSON payload into typed values by walking the command's argument specs in order.
 * Each key is looked up in the payload, converted by its declared type and stored in Arguments,
 * where the getters later find it by key. Record types go through the decoders registered in
 * RecordDecoders. An empty value stands for an absent optional argument, and the first failure
 * ends the decoding.
 */
#include "dispatch/arguments.hpp"

#include "dispatch/command_register.hpp"
#include "dispatch/json_values.hpp"
#include "util/json_text.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace velsor {

void RecordDecoders::set(std::string_view record, RecordDecoder decoder) {
    m_decoders.insert_or_assign(std::string(record), std::move(decoder));
}

// The pointer leads into a map node, so adding other decoders leaves it valid; a later set() under
// the same name changes the decoder behind it.
const RecordDecoder* RecordDecoders::find(std::string_view record) const {
    auto it = m_decoders.find(record);
    return it == m_decoders.end() ? nullptr : &it->second;
}

namespace {

using Json = nlohmann::json;
// ---- one argument ---------------------------------------------------------------

bool is_optional(ArgType type) {
    switch (type) {
    case ArgType::OptionalText:
    case ArgType::OptionalBoolean:
    case ArgType::OptionalU32:
    case ArgType::OptionalU64:
    case ArgType::OptionalRecordList: return true;
    default: return false;
    }
}

Result<ArgValue> convert(const ArgSpec& spec, Json& v, const RecordDecoders& records) {
    // An explicit null gives an optional argument the same empty value as a missing key. For a
    // required type, null goes on to that type's reader.
    if (v.is_null() && is_optional(spec.type)) return ArgValue{};
    switch (spec.type) {
    case ArgType::Text:
    case ArgType::OptionalText: return ArgValue(VELSOR_TRY(read_string(v)));
    case ArgType::Boolean:
    case ArgType::OptionalBoolean: return ArgValue(VELSOR_TRY(read_bool(v)));
    // Every unsigned width is stored as uint64_t, and u16() and u32() narrow it by a plain cast,
    // so the limit given here must match the getter.
    case ArgType::U16: return ArgValue(VELSOR_TRY(read_unsigned(v, UINT16_MAX, "u16")));
    case ArgType::U32:
    case ArgType::OptionalU32: return ArgValue(VELSOR_TRY(read_unsigned(v, UINT32_MAX, "u32")));
    case ArgType::OptionalU64: return ArgValue(VELSOR_TRY(read_unsigned(v, UINT64_MAX, "u64")));
    case ArgType::I64: return ArgValue(VELSOR_TRY(read_signed(v)));
    case ArgType::Bytes:
        // Takes the buffer without copying, which is why `v` is not const. Bytes that arrive in
        // another JSON form go through read_bytes().
        if (v.is_binary()) return ArgValue(std::move(static_cast<std::vector<uint8_t>&>(v.get_binary())));
        return ArgValue(VELSOR_TRY(read_bytes(v)));
    case ArgType::TextList: return ArgValue(VELSOR_TRY(read_string_list(v)));
    case ArgType::Record:
    case ArgType::RecordList:
    case ArgType::OptionalRecordList: {
        const RecordDecoder* decoder = records.find(spec.record);
        // Only commands of installed subsystems are dispatched, and each installs its decoders.
        if (!decoder) return fail(std::string("this build cannot read the value"));
        return ArgValue(VELSOR_TRY((*decoder)(v)));
    }
    // Not an optional type, so a null is kept as a JSON null that value() can return, not as an
    // empty value.
    case ArgType::AnyJson: return ArgValue(v);
    case ArgType::AppHandle:
    case ArgType::State: return ArgValue{};
    }
    return ArgValue{};
}

}  // namespace

// The optional getters tell two cases apart: a declared argument that was absent gives nullopt,
// while a key with no entry at all throws from at().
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
    if (auto* n = std::get_if<uint64_t>(&v)) return static_cast<uint32_t>(*n);
    return std::nullopt;
}

std::optional<uint64_t> Arguments::optional_u64(std::string_view key) const {
    const ArgValue& v = at(key);
    if (auto* n = std::get_if<uint64_t>(&v)) return *n;
    return std::nullopt;
}

std::optional<RecordJson> Arguments::record(std::string_view key) const {
    const ArgValue& v = at(key);
    if (auto* r = std::get_if<RecordJson>(&v)) return *r;
    return std::nullopt;
}

const ArgValue& Arguments::at(std::string_view key) const {
    for (const auto& [k, v] : m_values) {
        if (k == key) return v;
    }
    // decode_arguments() adds an entry for each spec, so a miss here means the handler asked for a
    // key its command does not declare.
    throw std::logic_error(fmt::format("no argument {}", key));
}

Result<Arguments> decode_arguments(std::string_view command, std::span<const ArgSpec> specs, Json payload,
                                   const RecordDecoders& records) {
    Arguments args;
    for (const ArgSpec& spec : specs) {
        if (spec.type == ArgType::AppHandle || spec.type == ArgType::State) {
            args.add(spec.key, ArgValue{});
            continue;
        }
        auto wrap = [&](const std::string& inner) {
            // For key `path` of command `open`, a missing value reads: invalid args `path` for
            // command `open`: command open missing required key path.
            return fail(fmt::format("invalid args `{}` for command `{}`: {}", spec.key, command, inner));
        };
        Json* found = nullptr;
        // With a payload that is no object, `found` stays null: optional arguments become empty
        // and the first required one fails as missing.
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
        auto value = convert(spec, *found, records);
        if (!value) return wrap(value.error());
        args.add(spec.key, std::move(*value));
    }
    return args;
}

}  // namespace velsor
