#include "lib/command_bindings.hpp"

#if VELSOR_WITH_FS
#include "fs/watcher.hpp"
#endif

namespace velsor {

void register_all_commands(CommandTable& table) {
#if VELSOR_WITH_FS
    register_fs_commands(table);
#endif
    register_git_commands(table);
    register_shell_commands(table);
}

// The order is fixed: start-up path, folder watcher, terminal sessions, MCP
// servers, chat cancellation, shell confirmation, tool registry, skill
// registry, memory store, full-text index. A subsystem adds its state in its
// place when it joins the build.
void register_managed_states(StateRegistry& states, std::optional<std::string> initial_file) {
    states.add(std::make_shared<InitialFile>(std::move(initial_file)));
#if VELSOR_WITH_FS
    states.add(std::make_shared<fs::WatcherState>());
#endif
}

}  // namespace velsor
