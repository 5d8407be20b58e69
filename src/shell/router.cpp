#include "shell/router.hpp"

#include "util/json_text.hpp"

#include <fmt/format.h>

#include <exception>

namespace velsor::shell {

Router::Router(const app_config::AppContext& context, const ShellHooks& hooks, Shell& shell, WindowQueries& window)
    : m_context(context), m_hooks(hooks), m_shell(shell), m_window(window) {}

void Router::route(const std::string& name, std::string_view body, const app_config::CallOrigin& origin,
                   CommandReply reply) {
    auto parsed = m_hooks.read_call_body ? m_hooks.read_call_body(name, body)
                  : body.empty()         ? Result<Json>(Json::object())
                                         : json_text::parse_value(body);
    if (!parsed) {
        // A value nested too deeply says so; other faults keep the short text.
        if (parsed.error().find("nested too deeply") != std::string::npos) {
            reply.reject(fmt::format("the call's arguments are not valid JSON: {}", parsed.error()));
        } else {
            reply.reject("the call's arguments are not valid JSON");
        }
        return;
    }
    Json args = std::move(*parsed);
    if (name.starts_with("plugin:")) {
        if (!m_context.permissions.allows(name, origin)) {
            reply.reject(app_config::acl_refusal(name));
            return;
        }
        const ShellService* service = find_shell_service(std::string_view(name).substr(std::string_view("plugin:").size()));
        if (!service) {
            reply.reject(fmt::format("Command {} not found", name), RejectKind::NotFound);
            return;
        }
        if (service->run == ServiceRun::AtOnce) return run_service(*service, name, std::move(args), std::move(reply));
        CommandReply abandoned = reply;
        m_waiting.post({[this, service, name, args = std::move(args), reply]() mutable {
                            run_service(*service, std::move(name), std::move(args), std::move(reply));
                        },
                        [abandoned, name] { abandoned.reject(fmt::format("{} was not run: the program is closing", name)); }});
        return;
    }
    CommandReply copy = reply;
    bool known = m_hooks.on_command && m_hooks.on_command(CommandCall{name, std::move(args), std::move(reply)});
    if (!known) copy.reject(fmt::format("Command {} not found", name), RejectKind::NotFound);
}

void Router::run_service(const ShellService& service, std::string name, Json args, CommandReply reply) {
    ServiceContext context{m_context, m_shell, m_window, {}};
    try {
        auto result = service.handler(context, service.name, args);
        if (result) reply.resolve(*result);
        else reply.reject(result.error(), context.reject_kind);
    } catch (const std::exception& error) {
        // Arguments of the wrong shape (a path that cannot be made absolute, options
        // that are not an object) answer as an error instead of ending the program.
        reply.reject(fmt::format("invalid args for command `{}`: {}", name, error.what()));
        return;
    }
    if (context.after_answer) context.after_answer();
}

bool Router::stop(std::chrono::milliseconds timeout) {
    m_waiting.stop();
    return m_waiting.join_for(timeout);
}

}  // namespace velsor::shell
