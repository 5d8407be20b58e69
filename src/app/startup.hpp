#pragma once

namespace velsor {

// Runs the whole application; returns the process exit status (101 when start-up fails).
int program_main(int argc, char** argv);

}  // namespace velsor
