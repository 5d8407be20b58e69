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
    std::optional<std::string> initial_file;  // absolute, see startup_path.hpp
    bool serve = false;
    std::string serve_host = "127.0.0.1";
    uint16_t serve_port = 0;
    bool automation = false;
};

// `arguments` excludes the program's own path; each is taken as UTF-8, with
// ill-formed bytes replaced. `--serve` and `--serve=HOST:PORT` (HOST a loopback
// address, "[::1]" for IPv6) choose the headless server; `--automation` is
// honoured only when `automation_built_in`. Errors are the texts to print.
Result<CommandLine> parse_command_line(std::span<const std::string> arguments, const std::filesystem::path& cwd,
                                       bool automation_built_in);

}  // namespace velsor
