/*
 * Describes one MCP server entry as a table of fields and lets the generic record reader check and
 * decode incoming JSON against it.
 */
#include "mcp/server_config_record.hpp"

#include <fmt/format.h>

namespace velsor::mcp {

namespace {

// Lets through only the two known spellings, so config_from_record can take whatever is not `http`
// as stdio.
Result<RecordJson> read_transport(const Json& v) {
    if (!v.is_string()) return fail(invalid_type(v, "a string"));
    const auto& s = v.get_ref<const std::string&>();
    if (s != "stdio" && s != "http") return fail(fmt::format("unknown variant `{}`, expected `stdio` or `http`", s));
    return RecordJson(s);
}

}  // namespace

const RecordSpec& mcp_server_config_spec() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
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

Result<RecordJson> decode_mcp_server_config(const Json& value) { return read_record(mcp_server_config_spec(), value); }

}  // namespace velsor::mcp
