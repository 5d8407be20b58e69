#pragma once
// Running one sandboxed script with the runtime's interpreter: installed
// first when missing, a 30-second limit, both outputs drained and capped, and
// the outcome put into one text for the model.

#include "python/runtime_setup.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velsor::shell {
class Shell;
}

namespace velsor::python {

inline constexpr std::chrono::seconds kScriptTimeLimit{30};

struct ScriptRun {
    std::string_view code;       // the model's code, for the blank test only
    std::string_view script;     // preamble and code
    std::string_view workspace;  // the working folder; empty: the program's own
    shell::Shell* shell = nullptr;  // for set-up progress; none: no events
    std::function<bool()> cancelled;  // the chat's stop button
    // Asked once the code is known not to be blank, before anything is set up
    // or run; a text refuses the run and becomes the result.
    std::function<std::optional<std::string>()> confirm;
};

// Where the runner finds or installs the interpreter, and how long a script may run.
struct RunnerSettings {
    SetupPlan plan = SetupPlan::standard();
    std::chrono::milliseconds time_limit = kScriptTimeLimit;
};

// Every outcome, failures included, as the text the model reads.
std::string ensure_python_and_run(const ScriptRun& run, const RunnerSettings& settings);

// Each "…velsor_py_….py" path in Python's error output becomes "<script>";
// U+FFFD becomes "?".
std::string hide_script_path(std::string_view error_output);

}  // namespace velsor::python
