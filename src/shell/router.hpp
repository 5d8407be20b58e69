#pragma once
// Routes one call from the page: the shell's own services (checked against the
// capability table) or the program's commands (handed to the command hook).

#include "app_config/app_context.hpp"
#include "shell/body_pieces.hpp"
#include "runtime/executor.hpp"
#include "shell/shell.hpp"
#include "shell/shell_services.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace velsor::shell {

class Router {
public:
    Router(const app_config::AppContext& context, const ShellHooks& hooks, Shell& shell, WindowQueries& window);

    // Gives the request body (a JSON object, or empty for none) piece by piece,
    // on the thread that handles the call, so the receiving thread neither
    // copies nor parses it and the body is never held whole.
    using BodySource = json_text::TextSource;

    // Answers through `reply`, later and from another thread; the body is read
    // and parsed there too.
    void route(const std::string& name, BodySource body, const app_config::CallOrigin& origin, CommandReply reply);
    void route(const std::string& name, std::string body, const app_config::CallOrigin& origin, CommandReply reply) {
        auto text = std::make_shared<const std::string>(std::move(body));
        route(name, BodySource([text, source = json_text::whole_text(*text)] { return source(); }), origin,
              std::move(reply));
    }
    void route(const std::string& name, const char* body, const app_config::CallOrigin& origin, CommandReply reply) {
        route(name, std::string(body), origin, std::move(reply));
    }

    // One piece of a body the page sent as several requests, `place` being the
    // request's piece header (body_pieces.hpp): an earlier piece is answered
    // with null once it is kept, the last one with the call's own answer.
    void route_piece(const std::string& name, std::string_view place, BodySource body,
                     const app_config::CallOrigin& origin, CommandReply reply);

    // A request body as the call's argument object: empty is {}.
    using BodyReader = decltype(ShellHooks::read_call_body);
    static Result<Json> parse_body(const BodyReader& reader, std::string_view name, const BodySource& body);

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
    // The services answered at once (paths, window facts, events), in order,
    // off the thread that received them.
    SerialQueue m_at_once{"shell-calls"};
    BodyPieces m_pieces;
    // Reads the pieces, in the order they came, off the thread that received them.
    SerialQueue m_piece_reads{"call-pieces"};
};

}  // namespace velsor::shell
