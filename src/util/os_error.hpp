#pragma once
// The one way a system error is put into words for the user.

#include <string>

namespace velsor {

// "No such file or directory (os error 2)".
std::string io_error_text(int error_number);

}  // namespace velsor
