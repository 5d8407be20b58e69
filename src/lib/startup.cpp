/*
 * Takes the process from its arguments to its exit code. The command line is parsed first, then
 * the states and commands are registered, the context is built and the hooks are handed to
 * shell::run_shell. Those hooks lead back into one Application: calls go to its command table,
 * setup and run events to its lifecycle. Once the shell returns, the watcher, the command table
 * and the child processes are stopped in that order, before the states are freed.
 */
#include "lib/startup.hpp"

#include "app_config/embedded_assets.hpp"
#include "lib/app_context_thread.hpp"
#include "lib/command_bindings.hpp"
#include "lib/command_line.hpp"
#include "lib/data_dir.hpp"
#include "lib/lifecycle.hpp"
#include "shell/shell.hpp"
#include "util/process.hpp"

#if VELSOR_WITH_FS
#include "fs/fs_commands.hpp"
#include "fs/watcher.hpp"
#endif
#if VELSOR_WITH_MENU
#include "menu/app_menu.hpp"
#endif

#include <fmt/format.h>

#include <cstdio>
#include <unistd.h>
#include <sys/stat.h>

namespace velsor {
namespace {

constexpr int kStartupFailed = 101;
// How long the exit waits for handlers that are still running.
constexpr std::chrono::seconds kExitGrace{3};

#if VELSOR_AUTOMATION
constexpr bool kAutomationBuiltIn = true;
#else
constexpr bool kAutomationBuiltIn = false;
#endif

int stop_startup(const std::string& message) {
    std::fprintf(stderr, "velsor: %s\n", message.c_str());
    std::fflush(stderr);
    return kStartupFailed;
}

// Everything the run shares; it lives until the process ends.
struct Application {
    // Member order matters: the table keeps a reference to the states and the lifecycle is built
    // on the table. Destruction runs in reverse, so the states go last.
    StateRegistry states;
    // The shell does not exist yet when this is built, so the table gets a function to ask later
    // instead of a pointer.
    CommandTable commands{states, [] { return shell::current(); }};
    Lifecycle lifecycle{commands};
};

int run_application(int argc, char** argv) {
    // Drops the program name. An argc of 3 gives argv[1] and argv[2]; an argc of 0 gives an empty
    // list, not a range that starts past its end.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::error_code ec;
    // The error_code form leaves an empty path when the working directory cannot be read, where
    // the other form would throw.
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    auto line = parse_command_line(arguments, cwd, kAutomationBuiltIn);
    if (!line) return stop_startup(line.error());

    auto app = std::make_unique<Application>();
    register_managed_states(app->states, line->initial_file);
    register_all_commands(app->commands);
#if VELSOR_WITH_FS
    // The watcher's thread emits through the shell: it stops before the shell goes.
    fs::WatcherState& watcher = app->states.get<fs::WatcherState>();
    app->lifecycle.add_exit_step([&watcher](shell::Shell&) { watcher.unwatch(); });
#endif
#if VELSOR_WITH_MENU
    // The menu exists before anything reacts to Ready.
    app->lifecycle.add_setup_step([](shell::Shell& s) { return menu::build_app_menu(s); });
#endif

    auto context = build_app_context(app_config::embedded_asset_table());
    if (!context) return stop_startup(context.error());

    shell::ShellOptions options;
    options.serve = line->serve;
    options.serve_host = line->serve_host;
    options.serve_port = line->serve_port;
    options.automation = line->automation;
    // product_dir() creates its folder when missing, and the mkdir below needs it as the parent.
    options.state_dir = product_dir();
    options.web_data_dir = options.state_dir / "webview";
    ::mkdir(options.web_data_dir.c_str(), 0700);

    Application& a = *app;
    shell::ShellHooks hooks;
    hooks.on_command = [&a](shell::CommandCall&& call) {
        // The reply is copied out first so that the closure owns it: the answer comes later from a
        // lane, when `call` is gone. For an unknown name the result is false and the closure never
        // runs.
        shell::CommandReply reply = call.reply;
        return a.commands.dispatch_command(std::move(call.name), std::move(call.payload),
                                   [reply](Result<std::string> result) {
                                       if (result) reply.resolve_text(std::move(*result));
                                       else reply.reject(std::move(result.error()));
                                   });
    };
    hooks.on_setup = [&a](shell::Shell& s) { return a.lifecycle.run_setup(s); };
    hooks.on_run_event = [&a](shell::Shell& s, shell::RunEvent e) { a.lifecycle.on_run_event(s, e); };
#if VELSOR_WITH_FS
    hooks.asset_guard = [](const std::filesystem::path& p) { return !fs::is_sensitive_path(p); };
#endif

    int code = shell::run_shell(**context, options, std::move(hooks));

#if VELSOR_WITH_FS
    // Stops the watcher here too, whether or not the run got as far as its exit steps.
    watcher.unwatch();
#endif
    // Order matters: first no waiting call may start any more, then the child processes are killed
    // so that handlers blocked on them can return, and only then are the running handlers waited
    // for.
    app->commands.begin_shutdown();
    process::kill_all_running();
    if (!app->commands.join_for(kExitGrace)) {
        // A handler is still running and may touch the states: end the process
        // here rather than free what it uses.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
    return code;
}

}  // namespace

int program_main(int argc, char** argv) {
    try {
        return run_application(argc, argv);
    } catch (const std::exception& e) {
        // Reached by exceptions from start-up as well, such as the one bind throws for a name it
        // does not know.
        return stop_startup(e.what());
    }
}

}  // namespace velsor
