#pragma once
// Routes one call from the page: the shell's own services (checked against the
// capability table) or the program's commands (handed to the command hook).

#include "app_config/app_context.hpp"
#include "shell/shell.hpp"

#include <string>

namespace velsor::shell {

// Window facts that only a backend knows; serve mode answers as a window that
// is not shown.
class WindowQueries {
public:
    virtual ~WindowQueries() = default;
    virtual Json window_query(const std::string& operation) = 0;  // null when unknown
    virtual void toggle_maximize() = 0;
};

class Router {
public:
    Router(const app_config::AppContext& context, const ShellHooks& hooks, Shell& shell, WindowQueries& window);

    // `body` is the request body (a JSON object, or empty for none). Answers
    // through `reply`, possibly later and from another thread.
    void route(const std::string& name, std::string_view body, const app_config::CallOrigin& origin,
               CommandReply reply);

private:
    void run_service(const std::string& name, Json args, CommandReply reply);

    const app_config::AppContext& m_context;
    const ShellHooks& m_hooks;
    Shell& m_shell;
    WindowQueries& m_window;
};

}  // namespace velsor::shell
