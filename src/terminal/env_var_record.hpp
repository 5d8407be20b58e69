#pragma once
// The environment variables a terminal session is started with (`EnvVar` list).

#include "dispatch/record_reading.hpp"

namespace velsor::terminal {

// The name the list's decoder is registered under.
inline constexpr std::string_view kEnvVarListRecord = "EnvVarList";

const velsor::RecordSpec& env_var_spec();
Result<velsor::RecordJson> decode_env_var_list(const nlohmann::json& value);

}  // namespace velsor::terminal
