/*
 * Makes the callback that puts a question to the user through the run's shell, and turns the
 * answer into either leave to go on or a refusal text.
 */
#include "ai/tools/user_confirmation.hpp"

#include "ai/engine/model_door.hpp"

namespace velsor::ai::tools {

// The callback holds `context` by reference and must not outlive it.
AskUser ask_user_of(ToolContext& context, AskedAbout subject) {
    return [&context, subject](const std::string& shown) {
        if (!context.shell || !context.states) return ShellAnswer::Closed;
        // The event keeps its {command, id} shape; only what is no shell command says what it is.
        const std::string_view kind = subject == AskedAbout::PythonCode       ? "python"
                                      : subject == AskedAbout::CredentialFile ? kSecretQuestionKind
                                                                              : "";
        const ShellAnswer answer = context.states->get<ShellConfirmState>().ask(*context.shell, shown, kConfirmTimeout, kind);
        // Only an approved credential question sets this flag on the shared context; approving a
        // command or Python code leaves it as it was.
        if (subject == AskedAbout::CredentialFile && answer == ShellAnswer::Approved) context.content_allowed = true;
        return answer;
    };
}

std::optional<std::string> refusal_text(ShellAnswer answer) {
    switch (answer) {
        case ShellAnswer::Approved: return std::nullopt;
        case ShellAnswer::Denied: return "Command denied by user.";
        case ShellAnswer::Closed: return "Confirmation channel closed unexpectedly.";
        case ShellAnswer::TimedOut: return "Command confirmation timed out (60s). Command not executed.";
    }
    // Reached only by a value outside the enumerators, which then counts as a refusal, since
    // nullopt would let the action run.
    return "Confirmation channel closed unexpectedly.";
}

}  // namespace velsor::ai::tools
