#pragma once
// Child processes started from an argument vector, never through a shell. Each
// child leads a session of its own (so it has no controlling terminal and can
// be killed with everything it started), reads /dev/null unless asked to share
// the program's standard input, and has its output captured whole.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velsor::process {

enum class Stdin { Null, Inherit };

struct Command {
    std::string program;  // a path, or a bare name looked up on PATH
    std::vector<std::string> args;
    std::optional<std::filesystem::path> cwd;
    std::vector<std::pair<std::string, std::string>> env_set;  // added or replaced
    std::vector<std::string> env_remove;
    Stdin stdin_mode = Stdin::Null;
    // Bytes kept of each output stream; the rest is still read (so the child
    // never stalls on a full pipe) and dropped.
    size_t output_cap = SIZE_MAX;
};

struct Output {
    int exit_code = -1;  // -1 when the child ended by a signal
    int signal = 0;      // the signal that ended it, else 0
    bool timed_out = false;  // the time-out ran out and the group was killed
    std::string stdout_bytes;
    std::string stderr_bytes;
    bool stdout_capped = false;  // bytes past output_cap were dropped
    bool stderr_capped = false;

    bool success() const { return !timed_out && exit_code == 0; }
};

enum class StartFailure {
    ProgramNotFound,  // no such program on PATH (or at the given path)
    CannotEnterFolder,  // cwd missing or not enterable
    Other,
};

struct StartError {
    StartFailure kind;
    std::string message;  // the operating system's text
};

// Runs the command to its end, or until `timeout` has passed (strictly more),
// when the child's whole process group is killed. Both pipes are drained while
// waiting, so the child never stalls, and up to output_cap bytes of each are kept.
std::expected<Output, StartError> run(const Command& command, std::optional<std::chrono::milliseconds> timeout);

// Kills the process group of every child that run() is waiting for; the
// waiting calls then return promptly. Used when the application exits.
void kill_all_running();

// The absolute path that a bare program name resolves to on PATH, if any.
std::optional<std::filesystem::path> find_program(const std::string& program);

}  // namespace velsor::process
