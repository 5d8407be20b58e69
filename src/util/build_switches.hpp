#pragma once
// What the window-test program may do that the user's program never does: accept --automation and let the environment aim a
// service, the Python download or page fetches at this machine.
//
// The answers are chosen when the program is linked: `velsor` (and every test
// binary) gets the plain answers below, `velsor-automation` an object of its
// own that defines the same functions, so one build serves both programs.

namespace velsor::build {

// True only in the window-test program.
bool accepts_automation();

// The environment's value of `name` in the window-test program; nullptr in
// the user's program, whatever the environment holds.
const char* test_override(const char* name);

}  // namespace velsor::build
