#pragma once
// The shell's own services for the page ("plugin:dialog|open" and the like), as
// one table: name, how it runs, handler. The router checks each call against
// the capability set before it looks here.

#include "app_config/app_context.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

#include <functional>
#include <span>
#include <string_view>

namespace velsor::shell {

// Window facts that only a backend knows; serve mode answers as a window that
// is not shown.
class WindowQueries {
public:
    virtual ~WindowQueries() = default;
    virtual Json window_query(const std::string& operation) = 0;  // null when unknown
    virtual void toggle_maximize() = 0;
};

enum class ServiceRun {
    AtOnce,   // quick: answered in order on the shell's call thread
    Waiting,  // waits for the user or the network: runs on the shell's serial queue
};

struct ServiceContext {
    const app_config::AppContext& app;
    Shell& shell;
    WindowQueries& window;
    // Runs once the answer is given (exit and restart come after their reply).
    std::function<void()> after_answer;
    RejectKind reject_kind = RejectKind::Error;  // how a failed handler's text is answered
};

struct ShellService {
    std::string_view name;  // "dialog|open": the call's name without "plugin:"
    ServiceRun run;
    Result<Json> (*handler)(ServiceContext& context, std::string_view operation, const Json& args);
};

std::span<const ShellService> shell_services();
const ShellService* find_shell_service(std::string_view name);

}  // namespace velsor::shell
