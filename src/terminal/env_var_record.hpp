#pragma once
// The environment variables a terminal session is started with (`EnvVar` list).

#include "dispatch/record_reading.hpp"

namespace velsor::terminal {

// The name the list's decoder is registered under.
inline constexpr std::string_view kEnvVarListRecord = "EnvVarList";

const decode::RecordSpec& env_var_spec();
Result<decode::RecordJson> decode_env_var_list(const nlohmann::json& value);

}  // namespace velsor::terminal
