#pragma once
// The top floor: start-up, the only place that knows every subsystem.
// Only main.cpp and the tests that need the whole program's register include this.

#include <optional>
#include <string>

namespace velsor {

class Application;

// Runs the whole application; returns the process exit status (101 when start-up fails).
int program_main(int argc, char** argv);

// Installs every subsystem into `app` in the order their needs give; the
// register of commands is what they declare.
void install_subsystems(Application& app, std::optional<std::string> initial_file);

}  // namespace velsor
