// The assistant joins the application: the readers of its record arguments,
// the configuration file commands (on a lane of their own, since a keyring
// may hold them on an unlock prompt) and the two service checks (tasks).

#include "ai/ai_module.hpp"

#include "ai/config/config_file.hpp"
#include "ai/config/service_tests.hpp"
#include "ai/records/ai_arguments.hpp"
#include "util/data_dir.hpp"

namespace velsor::ai {
namespace {

constexpr std::string_view kConfigLane = "ai-config";

using T = ArgType;
using R = ResultForm;

constexpr ArgSpec kAiConfig[] = {{"config", T::Record, kAiConfigRecord}};
constexpr ArgSpec kAiConfigChanges[] = {{"changes", T::AnyJson}};
constexpr ArgSpec kTestSearch[] = {{"provider", T::Text}, {"apiKey", T::Text}};

constexpr CommandSpec kCommands[] = {
    {"ai_save_config", kAiConfig, R::None, RunKind::Direct, kConfigLane},
    {"ai_load_config", {}, R::Record, RunKind::Direct, kConfigLane},
    {"ai_change_config", kAiConfigChanges, R::Record, RunKind::Direct, kConfigLane},
    {"ai_test_connection", kAiConfig, R::Text, RunKind::Task},
    {"ai_test_search", kTestSearch, R::Text, RunKind::Task},
};

Result<std::string> text_reply(const Result<std::string>& text) {
    if (!text) return fail(text.error());
    return write_json(nlohmann::json(*text));
}

Result<std::string> ai_load_config(CommandContext&, const Arguments&) {
    std::filesystem::path folder = product_dir();
    secrets::SecretStore store(folder);
    nlohmann::json unreadable;
    auto config = load_config_file(folder, store, &unreadable);
    if (!config) return std::string("null");
    // Blank keys the store holds and could not give back are named, so that
    // the settings say so rather than show no key.
    auto record = to_json(*config);
    if (!unreadable.empty()) record["unreadable_keys"] = std::move(unreadable);
    return write_json(record);
}

Result<std::string> ai_save_config(CommandContext&, const Arguments& args) {
    std::filesystem::path folder = product_dir();
    secrets::SecretStore store(folder);
    VELSOR_TRY(save_config_file(folder, ai_config_argument(args, "config"), store));
    return std::string("null");
}

Result<std::string> ai_change_config(CommandContext&, const Arguments& args) {
    std::filesystem::path folder = product_dir();
    secrets::SecretStore store(folder);
    return write_json(to_json(VELSOR_TRY(change_config_file(folder, args.value("changes"), store))));
}

Result<std::string> ai_test_connection(CommandContext&, const Arguments& args) {
    return text_reply(test_connection(ai_config_argument(args, "config")));
}

Result<std::string> ai_test_search(CommandContext&, const Arguments& args) {
    return text_reply(test_search(args.text("provider"), args.text("apiKey")));
}

}  // namespace

void install(Application& app) {
    CommandTable& commands = app.commands();
    commands.declare(kCommands);
    commands.bind("ai_load_config", ai_load_config);
    commands.bind("ai_save_config", ai_save_config);
    commands.bind("ai_change_config", ai_change_config);
    commands.bind("ai_test_connection", ai_test_connection);
    commands.bind("ai_test_search", ai_test_search);
}

}  // namespace velsor::ai
