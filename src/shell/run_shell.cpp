#include "shell/gtk_backend.hpp"
#include "shell/serve_backend.hpp"
#include "shell/shell.hpp"

#include <atomic>

namespace velsor::shell {
namespace {
std::atomic<Shell*> running{nullptr};

// Makes the backend reachable through current() for exactly as long as it runs.
struct CurrentShell {
    ShellHooks& hooks;
    explicit CurrentShell(ShellHooks& h) : hooks(h) {
        auto setup = std::move(hooks.on_setup);
        hooks.on_setup = [setup = std::move(setup)](Shell& shell) -> std::expected<void, std::string> {
            running.store(&shell);
            if (setup) return setup(shell);
            return {};
        };
    }
    ~CurrentShell() { running.store(nullptr); }
};
}  // namespace

Shell* current() { return running.load(); }

int run_shell(const app_config::AppContext& context, const ShellOptions& options, ShellHooks hooks) {
    CurrentShell scope(hooks);
    if (options.serve) return run_serve_backend(context, options, std::move(hooks));
    return run_gtk_backend(context, options, std::move(hooks));
}

}  // namespace velsor::shell
