/*
 * Puts the chat engine's shared state and its three commands into the application. install() first
 * adds the cancel, confirmation, tool and skill states, then declares the commands and binds a
 * handler to each. A chat call is read into a ChatRequest and handed to run_chat() with those same
 * states, which is how the cancel and confirm handlers, running on a lane of their own, can reach
 * a chat in progress.
 */
#include "ai/engine/engine_module.hpp"

#include "ai/config/ai_config.hpp"
#include "ai/engine/run_control.hpp"
#include "ai/engine/skills.hpp"
#include "ai/tool/tool.hpp"
#include "ai/engine/transcript.hpp"
#include "ai/memory/decay_memory.hpp"
#include "ai/records/ai_arguments.hpp"
#include "ai/records/chat_message.hpp"
#include "util/debug_log.hpp"

#include <fmt/format.h>

namespace velsor::ai::engine {
namespace {

// Cancel and confirm never wait behind the chats they are meant to reach.
constexpr std::string_view kControlLane = "control";

using T = ArgType;
using R = ResultForm;
constexpr RunKind K = RunKind::Task;

// read_chat_request() looks these arguments up by the same names, so a name changed here must be
// changed there too.
constexpr ArgSpec kAiChat[] = {{"app", T::AppHandle},
                               {"sessionId", T::Text},
                               {"messages", T::RecordList, kChatMessageListRecord},
                               {"config", T::Record, kAiConfigRecord},
                               {"deepMode", T::Boolean},
                               {"cwd", T::OptionalText},
                               {"currentSkillId", T::OptionalText}};
constexpr ArgSpec kAppSession[] = {{"app", T::AppHandle}, {"sessionId", T::Text}};
// `requestId` names the question answered, so that a late answer never settles a newer one.
constexpr ArgSpec kConfirm[] = {{"app", T::AppHandle}, {"approved", T::Boolean}, {"requestId", T::OptionalText}};

constexpr CommandSpec kCommands[] = {
    {"ai_chat", kAiChat, R::None, K},
    {"ai_cancel_chat", kAppSession, R::None, K, kControlLane},
    {"shell_confirm_response", kConfirm, R::None, K, kControlLane},
};

// The messages and the config are turned back into JSON and read into their own types; the first
// of them that fails ends the command with its error, before any chat starts.
Result<ChatRequest> read_chat_request(const Arguments& args) {
    ChatRequest request;
    request.session_id = args.text("sessionId");
    request.messages = VELSOR_TRY(read_chat_messages(nlohmann::json(*args.record("messages"))));
    request.config = VELSOR_TRY(read_ai_config(nlohmann::json(*args.record("config"))));
    request.deep_mode = args.boolean("deepMode");
    request.cwd = args.optional_text("cwd");
    request.current_skill_id = args.optional_text("currentSkillId");
    return request;
}

// Answers "null" whether or not the registry took the cancel; only the log line tells the two
// apart.
Result<std::string> ai_cancel_chat(CommandContext& ctx, const Arguments& args) {
    const std::string& session = args.text("sessionId");
    if (ctx.states.get<AiCancelRegistry>().cancel(session)) {
        debug_log("info", "ai", fmt::format("cancel requested for session {}", session));
    }
    return "null";
}

Result<std::string> shell_confirm_response(CommandContext& ctx, const Arguments& args) {
    ctx.states.get<ShellConfirmState>().respond(args.boolean("approved"), args.optional_text("requestId"));
    return "null";
}

}  // namespace

void install(Application& app, ChatLimits limits) {
    app.states().add(std::make_shared<AiCancelRegistry>());
    app.states().add(std::make_shared<ShellConfirmState>());
    app.states().add(std::make_shared<AiToolRegistryState>());
    // Kept by reference, so the built-in skills go into the very registry that chats will find in
    // the states.
    auto& skills = app.states().add(std::make_shared<AiSkillRegistryState>());
    register_builtin_skills(skills.registry());

    app.commands().declare(kCommands);

    // `limits` is captured by copy because the handler runs long after install() has returned.
    app.commands().bind("ai_chat", [limits](CommandContext& ctx, const Arguments& args) -> Result<std::string> {
        auto request = VELSOR_TRY(read_chat_request(args));
        ChatEnvironment environment{*ctx.shell,          ctx.states,
                                    ctx.run_in_background, limits,
                                    transcripts_dir(),   memory::decay_cache_dir()};
        // An error from run_chat() becomes the command's error. Success carries no value, only the
        // JSON text "null".
        VELSOR_TRY(run_chat(std::move(request), environment));
        return "null";
    });
    app.commands().bind("ai_cancel_chat", ai_cancel_chat);
    app.commands().bind("shell_confirm_response", shell_confirm_response);
}

}  // namespace velsor::ai::engine
