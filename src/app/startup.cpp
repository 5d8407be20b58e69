#include "app/startup.hpp"

#include "ai/ai_module.hpp"
#include "ai/engine/engine_module.hpp"
#include "ai/memory/memory_module.hpp"
#include "ai/records/ai_arguments.hpp"
#include "ai/tools/tools_module.hpp"
#include "app/app_context_thread.hpp"
#include "app/command_line.hpp"
#include "app/shell_module.hpp"
#include "app_config/embedded_assets.hpp"
#include "bm25/bm25_module.hpp"
#include "dispatch/application.hpp"
#include "fs/fs_module.hpp"
#include "git/git_module.hpp"
#include "mcp/mcp_module.hpp"
#include "menu/menu_module.hpp"
#include "python/python_module.hpp"
#include "settings/settings_module.hpp"
#include "shell/detached_shell.hpp"
#include "shell/shell.hpp"
#include "terminal/terminal_module.hpp"
#include "util/build_switches.hpp"
#include "util/data_dir.hpp"
#include "util/process.hpp"

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <sys/stat.h>

namespace velsor {
namespace {

constexpr int kStartupFailed = 101;
// How long the exit waits for handlers that are still running.
constexpr std::chrono::seconds kExitGrace{3};

int stop_startup(const std::string& message) {
    std::fprintf(stderr, "velsor: %s\n", message.c_str());
    std::fflush(stderr);
    return kStartupFailed;
}

// Runs the exit steps (once) and waits for the handlers. One still running
// after the grace may touch the states or the shell: the process ends here
// rather than free what it uses.
void stop_handlers(Application& a, shell::Shell& shell, int code) {
    a.lifecycle().run_exit_steps_once(shell);
    a.commands().begin_shutdown();
    process::kill_all_running();
    if (!a.commands().join_for(kExitGrace)) {
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
}

int run_application(int argc, char** argv) {
    // A write to a child that has died (an MCP server, a terminal) comes back
    // as an error instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    auto line = parse_command_line(arguments, cwd, build::accepts_automation());
    if (!line) return stop_startup(line.error());

    // It lives until the process ends: a handler still running at the exit may use it.
    auto app = std::make_unique<Application>();
    install_subsystems(*app, line->initial_file);

    auto context = build_app_context(app_config::embedded_asset_table());
    if (!context) return stop_startup(context.error());

    shell::ShellOptions options;
    options.serve = line->serve;
    options.serve_host = line->serve_host;
    options.serve_port = line->serve_port;
    options.automation = line->automation;
    options.state_dir = product_dir();
    options.web_data_dir = options.state_dir / "webview";
    ::mkdir(options.web_data_dir.c_str(), 0700);

    Application& a = *app;
    shell::ShellHooks hooks;
    hooks.on_attach = [&a](shell::Shell* s) { a.attach_shell(s); };
    hooks.on_command = [&a](shell::CommandCall&& call) {
        return a.commands().dispatch_command(std::move(call.name), std::move(call.payload), std::move(call.reply));
    };
    hooks.read_call_body = [&a](std::string_view command, const json_text::TextSource& body) {
        return a.commands().read_call_body(command, body);
    };
    hooks.on_setup = [&a](shell::Shell& s) { return a.lifecycle().run_setup(s); };
    hooks.on_run_event = [&a](shell::Shell& s, shell::RunEvent e) { a.lifecycle().on_run_event(s, e); };
    hooks.asset_guard = a.asset_guard();
    // The handlers are joined while the backend they may call still stands.
    hooks.on_stopped = [&a](shell::Shell& s, int code) { stop_handlers(a, s, code); };

    int code = shell::run_shell(**context, options, std::move(hooks));

    // A loop that never ran (no display) still runs the exit steps before
    // anything is freed.
    shell::DetachedShell gone;
    stop_handlers(a, gone, code);
    return code;
}

}  // namespace

// Every subsystem in its place. An install comes after those whose states or
// decoders it uses; the managed states are added in this order (start-up
// path, settings' secret parts, watcher, terminals, MCP, the assistant's
// states, memory, full-text index), and the set-up steps run in it (the menu first).
void install_subsystems(Application& app, std::optional<std::string> initial_file) {
    install_application_shell(app, std::move(initial_file));
    settings::install(app);       // before the subsystems that add a secret part (terminal)
    fs::install(app);
    menu::install(app);
    terminal::install(app);       // needs settings
    ai::install_records(app.commands());
    mcp::install(app);
    ai::install(app);             // needs the chat records
    ai::engine::install(app);     // needs the chat records; adds the tool registry
    ai::tools::install(app);      // needs the engine's tool registry
    ai::memory::install(app);
    bm25::install(app);
    python::install(app);         // needs the engine's tool registry
    git::install(app);
}

int program_main(int argc, char** argv) {
    try {
        return run_application(argc, argv);
    } catch (const std::exception& e) {
        return stop_startup(e.what());
    }
}

}  // namespace velsor
