#include "shell/gtk_backend.hpp"
#include "shell/serve_backend.hpp"
#include "shell/shell.hpp"

namespace velsor::shell {
namespace {

// Hands the backend to the application for exactly as long as it runs: from
// set-up (before the first command can arrive) until the loop has ended.
struct AttachedShell {
    std::function<void(Shell*)> attach;
    explicit AttachedShell(ShellHooks& hooks) : attach(hooks.on_attach) {
        auto setup = std::move(hooks.on_setup);
        hooks.on_setup = [setup = std::move(setup), attach = attach](Shell& shell) -> std::expected<void, std::string> {
            if (attach) attach(&shell);
            if (setup) return setup(shell);
            return {};
        };
    }
    ~AttachedShell() {
        if (attach) attach(nullptr);
    }
};

}  // namespace

int run_shell(const app_config::AppContext& context, const ShellOptions& options, ShellHooks hooks) {
    AttachedShell scope(hooks);
    if (options.serve) return run_serve_backend(context, options, std::move(hooks));
    return run_gtk_backend(context, options, std::move(hooks));
}

}  // namespace velsor::shell
