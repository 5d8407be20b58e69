// A host for the shell alone: real backends, real embedded interface, and a
// tiny command set, so the transport can be tested without the application.
//   echo {value}      → value
//   fail {text}       → rejected with text
//   emit {event, payload} → emits the event, answers null
//   later {ms}        → answers "late" after ms milliseconds, from another thread
//   open_dialog {}    → the shell's open dialog result

#include "app_config/app_context.hpp"
#include "shell/shell.hpp"

#include <chrono>
#include <cstring>
#include <thread>

using namespace velsor;

int main(int argc, char** argv) {
    shell::ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--serve") == 0) options.serve = true;
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    }
    if (const char* dir = std::getenv("VELSOR_TEST_STATE_DIR")) options.state_dir = dir;
    auto context = app_config::generate_app_context(app_config::embedded_asset_table());
    shell::ShellHooks hooks;
    hooks.on_command = [](shell::CommandCall&& call) {
        const auto& a = call.payload;
        if (call.name == "echo") {
            call.reply.resolve(a.value("value", shell::Json()));
        } else if (call.name == "fail") {
            call.reply.reject(a.value("text", std::string()));
        } else if (call.name == "emit") {
            shell::current()->emit(a.value("event", std::string()), a.value("payload", shell::Json()));
            call.reply.resolve(nullptr);
        } else if (call.name == "later") {
            std::thread([reply = call.reply, ms = a.value("ms", 0)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                reply.resolve("late");
            }).detach();
        } else if (call.name == "open_dialog") {
            std::thread([reply = call.reply] {
                auto picked = shell::current()->open_dialog({"Open Folder", true, false, std::nullopt, {}});
                reply.resolve(picked ? shell::Json(picked->front()) : shell::Json(nullptr));
            }).detach();
        } else {
            return false;
        }
        return true;
    };
    hooks.on_setup = [](shell::Shell& s) -> std::expected<void, std::string> {
        shell::MenuModel model;
        shell::MenuItem file{shell::MenuItem::Kind::Submenu, shell::MenuItem::Role::None, "", "_File", "", {}};
        file.children.push_back({shell::MenuItem::Kind::Action, shell::MenuItem::Role::None, "save", "_Save", "CmdOrCtrl+S", {}});
        model.submenus.push_back(file);
        return s.set_menu(model, [](const std::string& id) { shell::current()->emit("menu-action", id); });
    };
    return shell::run_shell(context, options, std::move(hooks));
}
