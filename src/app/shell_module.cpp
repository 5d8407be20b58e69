// The application shell's own state and commands: the start-up path,
// settings, the debug log and the system environment.

#include "app/shell_module.hpp"

#include "util/debug_log.hpp"
#include "settings/settings.hpp"
#include "app/system_env.hpp"

extern char** environ;

namespace velsor {
namespace {

Result<std::string> get_initial_file(CommandContext& context, const Arguments&) {
    auto path = context.states.get<InitialFile>().take();
    return write_json(path ? nlohmann::json(*path) : nlohmann::json(nullptr));
}

Result<std::string> save_settings_command(CommandContext& context, const Arguments& args) {
    VELSOR_TRY(save_settings(args.value("settings"), context.states.get<SettingsSecrets>()));
    return "null";
}

Result<std::string> load_settings_command(CommandContext& context, const Arguments&) {
    return write_json(load_settings(context.states.get<SettingsSecrets>()));
}

Result<std::string> get_debug_logs(CommandContext&, const Arguments&) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& e : debug_log_entries()) {
        list.push_back({{"timestamp", e.timestamp}, {"level", e.level}, {"module", e.module}, {"message", e.message}});
    }
    // Messages from other subsystems may carry cut-off UTF-8; never fail the command over it.
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::string> clear_debug_logs(CommandContext&, const Arguments&) {
    clear_debug_log();
    return "null";
}

Result<std::string> get_system_env_vars(CommandContext&, const Arguments&) {
    nlohmann::json pairs = nlohmann::json::array();
    for (auto& [name, value] : system_env_vars(environ)) pairs.push_back({std::move(name), std::move(value)});
    return write_json(pairs);
}

}  // namespace

void install_application_shell(Application& app, std::optional<std::string> initial_file) {
    app.states().add(std::make_shared<InitialFile>(std::move(initial_file)));
    app.states().add(std::make_shared<SettingsSecrets>());
    CommandTable& table = app.commands();
    table.bind("get_initial_file", get_initial_file);
    table.bind("save_settings", save_settings_command);
    table.bind("load_settings", load_settings_command);
    table.bind("get_debug_logs", get_debug_logs);
    table.bind("clear_debug_logs", clear_debug_logs);
    table.bind("get_system_env_vars", get_system_env_vars);
}

}  // namespace velsor
