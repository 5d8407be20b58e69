#pragma once
// Routes one call from the page: the shell's own services (checked against the
// capability table) or the program's commands (handed to the command hook).

#include "app_config/app_context.hpp"
#include "runtime/executor.hpp"
#include "shell/shell.hpp"
#include "shell/shell_services.hpp"

#include <chrono>
#include <string>

namespace velsor::shell {

class Router {
public:
    Router(const app_config::AppContext& context, const ShellHooks& hooks, Shell& shell, WindowQueries& window);

    // `body` is the request body (a JSON object, or empty for none). Answers
    // through `reply`, possibly later and from another thread.
    void route(const std::string& name, std::string_view body, const app_config::CallOrigin& origin,
               CommandReply reply);

    // At exit: services still waiting in the queue are answered as refused, the
    // running one gets `timeout` to end. False when it is still running.
    bool stop(std::chrono::milliseconds timeout);

private:
    void run_service(const ShellService& service, std::string name, Json args, CommandReply reply);

    const app_config::AppContext& m_context;
    const ShellHooks& m_hooks;
    Shell& m_shell;
    WindowQueries& m_window;
    // Dialogs and the updater, one at a time in the order they were asked for.
    SerialQueue m_waiting{"shell-services"};
};

}  // namespace velsor::shell
