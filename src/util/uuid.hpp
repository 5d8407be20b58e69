#pragma once
#include <string>

namespace velsor {

// A random version-4 UUID as 36 lower-case characters, 8-4-4-4-12.
std::string new_uuid_v4();

}  // namespace velsor
