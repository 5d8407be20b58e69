/*
 * Gives the page its commands for the settings record, the page lists and the files set aside.
 * Each command function reads its arguments, hands the work to a function declared elsewhere and
 * returns JSON text, and a failed result leaves early through VELSOR_TRY. The save, change and
 * load commands share one SettingsSecrets object, which install() puts among the application's
 * states and which they look up at each call. A file set aside reaches the page by a command or by
 * an event, and both build their record with the same function.
 */
#include "settings/settings_module.hpp"

#include "dispatch/application.hpp"
#include "settings/page_lists.hpp"
#include "settings/settings.hpp"
#include "util/set_aside.hpp"

namespace velsor::settings {
namespace {

constexpr ArgSpec kSettings[] = {{"settings", ArgType::AnyJson}};
constexpr ArgSpec kListName[] = {{"name", ArgType::Text}};
constexpr ArgSpec kListChange[] = {{"name", ArgType::Text}, {"put", ArgType::AnyJson}, {"remove", ArgType::AnyJson}};
constexpr ArgSpec kChange[] = {{"set", ArgType::AnyJson}, {"items", ArgType::AnyJson}};

// Each name here has a matching bind() in install(), so a command that is added or renamed has to
// change in both places.
constexpr CommandSpec kCommands[] = {
    {"save_settings", kSettings, ResultForm::None, RunKind::Direct},
    {"change_settings", kChange, ResultForm::None, RunKind::Direct},
    {"load_settings", {}, ResultForm::AnyJson, RunKind::Direct},
    {"set_aside_files", {}, ResultForm::RecordList, RunKind::Direct},
    {"load_page_list", kListName, ResultForm::RecordList, RunKind::Direct},
    {"change_page_list", kListChange, ResultForm::RecordList, RunKind::Direct},
    {"adopt_open_chat", {}, ResultForm::AnyJson, RunKind::Direct},
};

Result<std::string> save_settings_command(CommandContext& context, const Arguments& args) {
    VELSOR_TRY(save_settings(args.value("settings"), context.states.get<SettingsSecrets>()));
    // The result is JSON text, so a command with nothing to tell answers with the text of a JSON
    // null.
    return "null";
}

Result<std::string> change_settings_command(CommandContext& context, const Arguments& args) {
    SettingsChange change;
    // A null argument leaves the member at its default, an empty object. Passing the null on would
    // fail the whole change, since change_settings() accepts only objects for both members.
    if (const auto& set = args.value("set"); !set.is_null()) change.set = set;
    if (const auto& items = args.value("items"); !items.is_null()) change.items = items;
    VELSOR_TRY(change_settings(change, context.states.get<SettingsSecrets>()));
    return "null";
}

Result<std::string> load_settings_command(CommandContext& context, const Arguments&) {
    // No VELSOR_TRY here, because loading has no error result: a missing or unreadable file gives
    // an empty object.
    return write_json(load_settings(context.states.get<SettingsSecrets>()));
}

Result<std::string> load_page_list_command(CommandContext&, const Arguments& args) {
    return write_json(VELSOR_TRY(load_page_list(args.text("name"))));
}

Result<std::string> change_page_list_command(CommandContext&, const Arguments& args) {
    return write_json(VELSOR_TRY(change_page_list(args.text("name"), args.value("put"), args.value("remove"))));
}

Result<std::string> adopt_open_chat_command(CommandContext&, const Arguments&) {
    return write_json(VELSOR_TRY(adopt_open_chat()));
}

nlohmann::ordered_json set_aside_record(const SetAsideFile& moved) {
    nlohmann::ordered_json record;
    record["file"] = moved.file.string();
    record["kept_as"] = moved.kept_as.string();
    return record;
}

// Files set aside before the page listened (the MCP list is read at start);
// later ones also come as the event "file-set-aside".
Result<std::string> set_aside_files_command(CommandContext&, const Arguments&) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& moved : set_aside_files()) list.push_back(set_aside_record(moved));
    return write_json(list);
}

}  // namespace

void install(Application& app) {
    app.states().add(std::make_shared<SettingsSecrets>());
    app.commands().declare(kCommands);
    app.commands().bind("save_settings", save_settings_command);
    app.commands().bind("change_settings", change_settings_command);
    app.commands().bind("load_settings", load_settings_command);
    app.commands().bind("set_aside_files", set_aside_files_command);
    app.commands().bind("load_page_list", load_page_list_command);
    app.commands().bind("change_page_list", change_page_list_command);
    app.commands().bind("adopt_open_chat", adopt_open_chat_command);
    // The listener needs the shell to emit through, so it is set only in the ready step. It holds
    // the shell by reference, which is why the exit step below clears it: a file set aside later
    // must not call into a shell that may be gone.
    app.lifecycle().add_ready_step([](shell::Shell& shell) {
        on_file_set_aside([&shell](const SetAsideFile& moved) { shell.emit("file-set-aside", set_aside_record(moved)); });
    });
    app.lifecycle().add_exit_step([](shell::Shell&) { on_file_set_aside(nullptr); });
}

}  // namespace velsor::settings
