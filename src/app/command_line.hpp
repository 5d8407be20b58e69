#pragma once
// What the program was asked to do on its command line.

#include "util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace velsor {

struct CommandLine {
    // Absolute (see startup_path.hpp), in the bytes it was given: a name that is
    // not UTF-8 is refused when it is handed out, never turned into another.
    std::optional<std::string> initial_file;
    bool serve = false;
    std::string serve_host = "127.0.0.1";
    uint16_t serve_port = 0;
    bool automation = false;
};

// `arguments` excludes the program's own path. `--serve` and `--serve=HOST:PORT` (HOST a loopback
// address, "[::1]" for IPv6) choose the headless server; `--automation` is
// honoured only when `automation_built_in`. Errors are the texts to print.
Result<CommandLine> parse_command_line(std::span<const std::string> arguments, const std::filesystem::path& cwd,
                                       bool automation_built_in);

}  // namespace velsor
