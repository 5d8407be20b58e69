#pragma once
// The one door every tool result passes before it reaches the model: built-in
// tools, the shell, git, MCP tools, Python's output, knowledge search. The
// result is judged as the model would get it for signs of a secret
// (util/secret_signs); on a sign the user is asked once for the call, told what
// was found and where. An MCP tool that names a credential file in its
// arguments reads it where no guard of the program looks: its whole result
// counts as one secret. Allowed, the result goes on as it is; otherwise each
// secret is replaced by "[secret withheld]" and the rest kept, so that search,
// git and diff answers stay true. What the model does not get is stored
// nowhere either: the chat, the transcript and the large-result file all get
// what passed.

#include "ai/engine/run_control.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace velsor::ai {

using DoorAsk = std::function<ConfirmOutcome(const std::string& question)>;

// The kind of question the page words as one about a secret in a result.
inline constexpr std::string_view kSecretQuestionKind = "secret";

// The result of one call of `tool` with `args`, as it may go to the model.
// `allowed` when the user already allowed this call to read what it read (a
// credential file's question): nothing is asked twice.
std::string pass_door(std::string_view tool, const nlohmann::json& args, std::string result, bool allowed,
                      const DoorAsk& ask);

// Where in the result the byte at `offset` stands, as the user knows it:
// "ci/token.txt line 2", "line 4 of the command's output".
std::string place_in_result(std::string_view tool, const nlohmann::json& args, std::string_view result, size_t offset);

}  // namespace velsor::ai
