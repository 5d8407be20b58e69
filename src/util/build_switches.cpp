// The user's program: no test switch answers. Kept alone in its file so that the
// window-test program's own definitions replace it whole at link time.
#include "util/build_switches.hpp"

namespace velsor::build {

bool accepts_automation() { return false; }

const char* test_override(const char*) { return nullptr; }

}  // namespace velsor::build
