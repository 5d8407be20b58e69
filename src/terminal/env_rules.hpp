#pragma once
// What a terminal session may receive as extra environment variables, and how
// a session names them without their values.

#include "util/result.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velsor::terminal {

struct EnvVar {
    std::string key;
    std::string value;
};

// Names that would let a variable run code in the shell before the user sees
// it (start-up files, preloaded libraries, module paths).
inline constexpr const char* kBlockedEnvVars[] = {
    "ENV",        "ZDOTDIR",        "BASH_ENV",        "PERL5LIB",          "NODE_PATH",             "LD_PRELOAD",
    "PYTHONPATH", "PROMPT_COMMAND", "LD_LIBRARY_PATH", "DYLD_LIBRARY_PATH", "DYLD_INSERT_LIBRARIES",
};

// The refusal for a name: blocked after Unicode upper-casing, or holding a
// character other than a Unicode letter, number or "_".
Status check_env_var_name(const std::string& key);

// "A=…, B=…": every key with "=" and an ellipsis; nothing for no variables.
std::optional<std::string> session_provider_label(const std::optional<std::vector<EnvVar>>& env_vars);

}  // namespace velsor::terminal
