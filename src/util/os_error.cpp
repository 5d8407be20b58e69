/*
 * Puts the system's text and the errno number into one message.
 */
#include "util/os_error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace velsor {

std::string io_error_text(int error_number) {
    return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

}  // namespace velsor
