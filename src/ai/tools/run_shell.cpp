// run_shell: a shell command in the workspace, asked about first when it is risky.

#include "ai/tools/run_shell.hpp"

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/shell_risk.hpp"
#include "ai/tools/tool_args.hpp"
#include "util/process.hpp"

#include <fmt/format.h>

namespace velsor::ai::tools {

// Takes a shell command from the model through rating, the user's consent and the run, and answers
// with text at every step, failures included. The rating settles the path: a blocked command ends
// there, one to confirm waits for the user, a safe one goes straight on. A safe command that
// starts git also carries an environment and a prelude into the shell. The child's output is read
// only once a failed start and a timeout are ruled out.
std::string run_shell_command(const std::string& command, std::string_view cwd,
                              std::chrono::milliseconds time_limit, const ShellRunExtras& extras) {
    process::Command child;
    child.program = "/bin/sh";
    // The prelude has to come first, since a function it defines must exist before the command
    // calls it. With default extras it is empty and the command runs as given.
    child.args = {"-c", extras.prelude + command};
    child.env_set = extras.env;
    child.cwd = std::filesystem::path(std::string(cwd));
    child.output_cap = kToolOutputCap;
    auto run = process::run(child, time_limit);
    if (!run) return "Failed to execute command: " + run.error().message;
    if (run->timed_out) return "Command timed out (30s limit). Process terminated.";
    const std::string out = program_output_text(run->stdout_bytes, run->stdout_capped);
    const std::string err = program_output_text(run->stderr_bytes, run->stderr_capped);
    // A signal death reads as the shell reports it: 128 + the signal.
    const int code = run->signal != 0 ? 128 + run->signal : run->exit_code;
    // Tested before the empty-output case, so a silent failure is not reported as success: a child
    // ended by signal 9 gives 128 + 9 = 137 here even when it printed nothing.
    if (code != 0) return fmt::format("Command failed (exit code: {}):\n{}{}", code, out, err);
    if (out.empty() && err.empty()) return "(command completed successfully, no output)";
    if (!err.empty()) return fmt::format("{}\n[stderr]: {}", out, err);
    return out;
}

std::string run_shell_tool(const nlohmann::json& args, std::string_view cwd, const AskUser& ask) {
    const std::string command = string_arg_or(args, "command", "");
    if (command.empty()) return "No command provided.";
    if (cwd.empty()) {
        return "No workspace directory is open. Open a directory first before running shell commands.";
    }
    ShellRisk risk = rate_shell_command(command, cwd);
    // A git that may run unasked runs as one that only looks; where that
    // cannot be vouched for, the user is asked.
    ShellRunExtras extras;
    // Only a safe rating gets the extras. A command the user confirms runs with them empty, so its
    // git keeps its ordinary settings.
    if (risk == ShellRisk::Safe && command_runs_git(command)) {
        if (auto looking = read_only_git_extras(cwd)) extras = std::move(*looking);
        else risk = ShellRisk::Confirm;
    }
    switch (risk) {
        case ShellRisk::Blocked:
            return fmt::format("Command blocked for security: '{}'. This command is not allowed.", command);
        case ShellRisk::Confirm:
            // A value here is the refusal itself, returned as the tool's answer before anything
            // runs; no value means go on.
            if (auto refused = refusal_text(ask(command))) return *refused;
            break;
        case ShellRisk::Safe: break;
    }
    return run_shell_command(command, cwd, kShellTimeLimit, extras);
}

std::shared_ptr<Tool> make_run_shell_tool() {
    return make_builtin_tool(
        "run_shell",
        "Execute a shell command in the workspace directory. Safe read-only commands (ls, cat, git status, etc.) run "
        "automatically. Potentially destructive commands require user approval. Dangerous commands (rm, sudo, git "
        "push) are blocked.",
        [] { return object_schema({{"command", "string", "Shell command to execute"}}, {"command"}); },
        [](const nlohmann::json& args, ToolContext& context) -> ToolOutcome {
            return run_shell_tool(args, context.cwd, ask_user_of(context, AskedAbout::ShellCommand));
        });
}

}  // namespace velsor::ai::tools
