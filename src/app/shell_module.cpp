// The application's own state and commands: the start-up path, the debug
// log and the system environment.

#include "app/shell_module.hpp"

#include "app/system_env.hpp"
#include "util/debug_log.hpp"
#include "util/utf8.hpp"

extern char** environ;

namespace velsor {
namespace {

using R = ResultForm;
constexpr RunKind D = RunKind::Direct;

constexpr ArgSpec kInitialFile[] = {{"InitialFile", ArgType::State}};

// Each name declared here is bound to its handler in install_application_shell; a command added to
// one place needs the other.
constexpr CommandSpec kCommands[] = {
    {"get_initial_file", kInitialFile, R::TextOrNull, D},
    {"get_debug_logs", {}, R::RecordList, D},
    {"clear_debug_logs", {}, R::None, D},
    {"get_system_env_vars", {}, R::Pairs, D},
};

// take() empties the state, so a second call answers the JSON text null, as does a start without a
// path. The path is taken before its encoding is checked, so one that is refused counts as handed
// out too.
Result<std::string> get_initial_file(CommandContext& context, const Arguments&) {
    auto path = context.states.get<InitialFile>().take();
    if (!path) return "null";
    return write_json(nlohmann::json(VELSOR_TRY(utf8::path_text_or_refusal(std::move(*path)))));
}

Result<std::string> get_debug_logs(CommandContext&, const Arguments&) {
    // The ordered form keeps the keys of each entry in the order written below, where plain json
    // would sort them.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& e : debug_log_entries()) {
        list.push_back({{"timestamp", e.timestamp}, {"level", e.level}, {"module", e.module}, {"message", e.message}});
    }
    // Messages from other subsystems may carry cut-off UTF-8; never fail the command over it.
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::string> clear_debug_logs(CommandContext&, const Arguments&) {
    clear_debug_log();
    // Handlers return JSON text, so a command without a result answers null.
    return "null";
}

Result<std::string> get_system_env_vars(CommandContext&, const Arguments&) {
    nlohmann::json pairs = nlohmann::json::array();
    // Two strings in braces make an array, not an object, so each variable is sent as
    // ["NAME","value"].
    for (auto& [name, value] : system_env_vars(environ)) pairs.push_back({std::move(name), std::move(value)});
    return write_json(pairs);
}

}  // namespace

// The InitialFile state is added even when there is no path, because get_initial_file fetches it
// by type whenever it runs.
void install_application_shell(Application& app, std::optional<std::string> initial_file) {
    app.states().add(std::make_shared<InitialFile>(std::move(initial_file)));
    CommandTable& table = app.commands();
    table.declare(kCommands);
    table.bind("get_initial_file", get_initial_file);
    table.bind("get_debug_logs", get_debug_logs);
    table.bind("clear_debug_logs", clear_debug_logs);
    table.bind("get_system_env_vars", get_system_env_vars);
}

}  // namespace velsor
