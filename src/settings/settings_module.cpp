#include "settings/settings_module.hpp"

#include "dispatch/application.hpp"
#include "settings/settings.hpp"

namespace velsor::settings {
namespace {

constexpr ArgSpec kSettings[] = {{"settings", ArgType::AnyJson}};

constexpr CommandSpec kCommands[] = {
    {"save_settings", kSettings, ResultForm::None, RunKind::Direct},
    {"load_settings", {}, ResultForm::AnyJson, RunKind::Direct},
};

Result<std::string> save_settings_command(CommandContext& context, const Arguments& args) {
    VELSOR_TRY(save_settings(args.value("settings"), context.states.get<SettingsSecrets>()));
    return "null";
}

Result<std::string> load_settings_command(CommandContext& context, const Arguments&) {
    return write_json(load_settings(context.states.get<SettingsSecrets>()));
}

}  // namespace

void install(Application& app) {
    app.states().add(std::make_shared<SettingsSecrets>());
    app.commands().declare(kCommands);
    app.commands().bind("save_settings", save_settings_command);
    app.commands().bind("load_settings", load_settings_command);
}

}  // namespace velsor::settings
