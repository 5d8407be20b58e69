#pragma once
// The application shell's door: the start-up path state (always the first
// state) and the shell's own commands.

#include "dispatch/application.hpp"

#include <optional>
#include <string>

namespace velsor {

void install_application_shell(Application& app, std::optional<std::string> initial_file);

}  // namespace velsor
