#pragma once
// The Python tool's screen: a byte-wise text check of the model's code, and
// the preamble that keeps the script's writes inside the workspace. It is a
// screen, not an operating-system sandbox: the script runs with the user's rights.

#include <optional>
#include <string>
#include <string_view>

namespace velsor::python {

// Nothing when the code passes, else the reason of the first rule it meets:
// blocked modules, blocked calls, standalone eval/exec/compile, escape patterns.
std::optional<std::string> check_code_safety(std::string_view code);

// `workspace` as a single-quoted Python literal whose value is exactly that text.
std::string python_text_literal(std::string_view workspace);

// The 30-line preamble, one line break, then the code: the code's line N is the
// script's line N + 31. Its guard refuses, at open(), writes outside the
// workspace, and applies the file tools' table of places (fs::ToolBoundary,
// taken from the environment now, with the repositories around the
// workspace) to the path as named, at each link on the way and where it is:
// the program's own files and process are never opened (only its runtime
// read), key stores never, credential files are not read and what runs
// later (and the entries of a folder that is or is being made a git folder)
// is not written, as the script cannot stop to ask.
std::string build_sandboxed_script(std::string_view workspace, std::string_view code);

}  // namespace velsor::python
