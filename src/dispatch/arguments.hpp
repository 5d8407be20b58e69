#pragma once
// Decoding a command's arguments from the page's JSON object: one decoder per
// argument type, each with the exact error text the page shows.

#include "dispatch/json_values.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velsor {

enum class ArgType {
    Text,
    OptionalText,
    Boolean,
    OptionalBoolean,
    U16,
    U32,
    OptionalU32,
    OptionalU64,
    I64,
    Bytes,
    TextList,
    // Read by the decoder that the record's subsystem registered under the
    // argument's record name.
    Record,
    RecordList,
    OptionalRecordList,
    AnyJson,
    // Supplied by the running application, never read from the payload.
    AppHandle,
    State,
};

struct ArgSpec {
    std::string_view key;  // the payload key; for State, the state's type name
    ArgType type;
    std::string_view record = {};  // for the record types: the name its decoder is registered under
};

// A decoded record keeps its fields in declared order with the defaults filled
// in; absent optional fields of a chat message are left out.
using RecordJson = nlohmann::ordered_json;

using ArgValue = std::variant<std::monostate, std::string, bool, uint64_t, int64_t, std::vector<uint8_t>,
                              std::vector<std::string>, RecordJson, nlohmann::json>;

// The decoded arguments of one call, looked up by their key.
class Arguments {
public:
    void add(std::string_view key, ArgValue value) { m_values.emplace_back(key, std::move(value)); }

    const std::string& text(std::string_view key) const { return std::get<std::string>(at(key)); }
    std::optional<std::string> optional_text(std::string_view key) const;
    bool boolean(std::string_view key) const { return std::get<bool>(at(key)); }
    std::optional<bool> optional_boolean(std::string_view key) const;
    uint16_t u16(std::string_view key) const { return static_cast<uint16_t>(std::get<uint64_t>(at(key))); }
    uint32_t u32(std::string_view key) const { return static_cast<uint32_t>(std::get<uint64_t>(at(key))); }
    std::optional<uint32_t> optional_u32(std::string_view key) const;
    std::optional<uint64_t> optional_u64(std::string_view key) const;
    int64_t i64(std::string_view key) const { return std::get<int64_t>(at(key)); }
    const std::vector<uint8_t>& bytes(std::string_view key) const { return std::get<std::vector<uint8_t>>(at(key)); }
    const std::vector<std::string>& text_list(std::string_view key) const {
        return std::get<std::vector<std::string>>(at(key));
    }
    // Records and record lists; an absent optional list gives nullopt.
    std::optional<RecordJson> record(std::string_view key) const;
    const nlohmann::json& value(std::string_view key) const { return std::get<nlohmann::json>(at(key)); }

private:
    const ArgValue& at(std::string_view key) const;
    std::vector<std::pair<std::string_view, ArgValue>> m_values;
};

// Record arguments are read by the subsystem that owns the record: it hands
// the command table one decoder per record type when it installs itself.
using RecordDecoder = std::function<Result<RecordJson>(const nlohmann::json&)>;

class RecordDecoders {
public:
    // A second decoder under the same name replaces the first.
    void set(std::string_view record, RecordDecoder decoder);
    const RecordDecoder* find(std::string_view record) const;

private:
    std::map<std::string, RecordDecoder, std::less<>> m_decoders;
};

// Decodes the arguments in order; the first that fails gives the error
// "invalid args `{key}` for command `{command}`: {inner}". A payload that is
// not an object counts as an object without keys. Application handles and
// states are left for the caller (they hold no value here). Bytes read as a
// binary value are moved out of the payload.
Result<Arguments> decode_arguments(std::string_view command, std::span<const ArgSpec> specs, nlohmann::json payload,
                                   const RecordDecoders& records = {});

}  // namespace velsor
