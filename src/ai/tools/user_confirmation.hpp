#pragma once
// Putting one action of the assistant to the user before it happens: the
// page's Allow/Deny question ("shell-confirm") and the texts the model reads
// when the answer is anything but Allow. The shell tool and run_python ask
// through here.
// Door for: python.

#include "ai/engine/run_control.hpp"
#include "ai/tool/tool.hpp"

#include <functional>
#include <optional>
#include <string>

namespace velsor::ai::tools {

using ShellAnswer = ConfirmOutcome;

// Asks the user about one action, shown exactly as it will run, and waits.
using AskUser = std::function<ShellAnswer(const std::string& shown)>;

// What the question is about; the dialog words it accordingly. A credential
// file's read that the user allows is not put to them again at the door to
// the model.
enum class AskedAbout { ShellCommand, PythonCode, CredentialFile };

// The page's dialog of this run; Closed when the run has no page to ask.
AskUser ask_user_of(ToolContext& context, AskedAbout subject);

// Nothing for Approved; otherwise the result text for the model.
std::optional<std::string> refusal_text(ShellAnswer answer);

}  // namespace velsor::ai::tools
