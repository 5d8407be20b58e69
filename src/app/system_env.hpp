#pragma once
// The environment of the running process, as the command get_system_env_vars gives it.

#include <string>
#include <utility>
#include <vector>

namespace velsor {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// Every entry with a non-empty name, as UTF-8 (ill-formed bytes replaced),
// sorted stably by the lower-cased name compared byte by byte.
EnvPairs system_env_vars(char** environment);

}  // namespace velsor
