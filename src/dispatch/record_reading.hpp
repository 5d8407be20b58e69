#pragma once
// Reading a record argument (an object by keys, or an array by position) from
// a field list. Each subsystem declares its own records with this and hands
// the command table a decoder for them.

#include "dispatch/json_values.hpp"

#include <functional>
#include <vector>

namespace velsor {

enum class Presence {
    Required,   // absent: "missing field"; short array: "invalid length"
    Defaulted,  // absent or left off the end of an array: the default
    Optional,   // absent or null: no value (left out); must be there in an array
};

struct Field {
    std::string_view key;
    Presence presence;
    std::function<Result<RecordJson>(const Json&)> read;
    RecordJson fallback = nullptr;  // for Defaulted
    bool null_is_none = false;      // null gives no value (stored as null)
};

struct RecordSpec {
    std::string_view name;
    std::vector<Field> fields;
};

Result<RecordJson> read_record(const RecordSpec& spec, const Json& v);
Result<RecordJson> read_record_list(const RecordSpec& spec, const Json& v);

// Wraps a scalar reader (read_string, read_bool, ...) as a field reader.
template <typename F>
auto as_record_json(F f) {
    return [f](const Json& v) -> Result<RecordJson> { return RecordJson(VELSOR_TRY(f(v))); };
}

}  // namespace velsor
