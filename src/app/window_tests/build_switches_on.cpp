// Linked into velsor-automation only, ahead of the libraries: these
// definitions stand in for util/build_switches.cpp, whose member the linker
// then never takes.
#include "util/build_switches.hpp"

#include <cstdlib>

namespace velsor::build {

bool accepts_automation() { return true; }

const char* test_override(const char* name) { return std::getenv(name); }

}  // namespace velsor::build
