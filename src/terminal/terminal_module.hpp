#pragma once
// The terminal subsystem's door: the session table, the pty_* commands on a
// lane of their own (in order, never behind file commands), the log and
// shell-environment commands, and the hang-up of every shell at exit.
// Door for: app.

namespace velsor {
class Application;
}

namespace velsor::terminal {

void install(Application& app);

}  // namespace velsor::terminal
