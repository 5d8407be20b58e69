/*
 * Sends a page's call either to a shell service, run on one of two serial queues, or to the
 * program's command hook. A call whose body comes in several pieces is first gathered on a third
 * queue and then takes the same route as a whole one. Bodies are parsed only when the call is
 * handled, and failures are answered through the call's reply. The queued jobs use the router
 * itself, so it has to outlive them; stop closes the queues and waits for them.
 */
#include "shell/router.hpp"

#include "util/json_text.hpp"

#include <fmt/format.h>

#include <exception>

namespace velsor::shell {

Router::Router(const app_config::AppContext& context, const ShellHooks& hooks, Shell& shell, WindowQueries& window)
    : m_context(context), m_hooks(hooks), m_shell(shell), m_window(window) {}

// The hook's reader takes the place of the default parser when one is set; only the default's
// handling of an empty body as {} is decided here.
Result<Json> Router::parse_body(const BodyReader& reader, std::string_view name, const BodySource& body) {
    auto parsed = reader ? reader(name, body) : json_text::parse_value(body, {.empty_is_object = true});
    if (parsed) return parsed;
    // A value nested too deeply says so; other faults keep the short text.
    if (parsed.error().find("nested too deeply") != std::string::npos) {
        return fail(fmt::format("the call's arguments are not valid JSON: {}", parsed.error()));
    }
    return fail("the call's arguments are not valid JSON");
}

void Router::route(const std::string& name, BodySource body, const app_config::CallOrigin& origin, CommandReply reply) {
    if (name.starts_with("plugin:")) {
        // Checked with the full name before the lookup, so a name that is not allowed gets the
        // refusal whether or not such a service exists.
        if (!m_context.permissions.allows(name, origin)) {
            reply.reject(app_config::acl_refusal(name));
            return;
        }
        const ShellService* service = find_shell_service(std::string_view(name).substr(std::string_view("plugin:").size()));
        if (!service) {
            reply.reject(fmt::format("Command {} not found", name), RejectKind::NotFound);
            return;
        }
        // The job and its cancel callback each need a handle on the reply, because the job moves
        // its own away.
        CommandReply abandoned = reply;
        SerialQueue& queue = service->run == ServiceRun::AtOnce ? m_at_once : m_waiting;
        queue.post({[this, service, name, body = std::move(body), reply]() mutable {
                        auto args = parse_body(m_hooks.read_call_body, name, body);
                        if (!args) return reply.reject(std::move(args.error()));
                        run_service(*service, std::move(name), std::move(*args), std::move(reply));
                    },
                    [abandoned, name] { abandoned.reject(fmt::format("{} was not run: the program is closing", name)); }});
        return;
    }
    // The reply is moved into the hook's call, so this copy is what answers when there is no hook
    // or the hook does not know the name.
    CommandReply copy = reply;
    // Parsing waits until the hook asks for the payload. The reader is captured by value, so the
    // payload does not depend on the router.
    CallPayload payload = [reader = m_hooks.read_call_body, name, body = std::move(body)] {
        return parse_body(reader, name, body);
    };
    bool known = m_hooks.on_command && m_hooks.on_command(CommandCall{name, std::move(payload), std::move(reply)});
    if (!known) copy.reject(fmt::format("Command {} not found", name), RejectKind::NotFound);
}

void Router::route_piece(const std::string& name, std::string_view place, BodySource body,
                         const app_config::CallOrigin& origin, CommandReply reply) {
    // The marker is parsed before queueing, since the view may not outlive this call; the job
    // carries the parsed value.
    auto parsed = parse_piece_place(place);
    if (!parsed) return reply.reject("the call's body piece is not marked as one");
    CommandReply abandoned = reply;
    m_piece_reads.post({[this, name, place = std::move(*parsed), body = std::move(body), origin, reply]() mutable {
                            std::string piece;
                            // An empty part marks the end of the body. A read error leaves before
                            // the piece is added to the shared store.
                            for (;;) {
                                auto part = body();
                                if (!part) return reply.reject(std::move(part.error()));
                                if (part->empty()) break;
                                piece.append(*part);
                            }
                            auto whole = m_pieces.add(place, name, std::move(piece));
                            if (!whole) return reply.reject(std::move(whole.error()));
                            // No value yet means other pieces are still to come, so this request
                            // is answered with null.
                            if (!*whole) return reply.resolve(nullptr);
                            struct Held {
                                std::vector<std::string> pieces;
                                size_t next = 0;
                            };
                            // Shared, so that copies of the source go on from one common position.
                            auto held = std::make_shared<Held>(Held{std::move(**whole)});
                            // Each piece is let go once the reader has moved past it.
                            route(name, BodySource([held]() -> Result<std::string_view> {
                                      auto& [pieces, next] = *held;
                                      // Swapping with a new string frees the memory, which clear()
                                      // need not do. The view handed out last is invalid from here
                                      // on. With pieces "ab", "", "c" the calls give "ab", then
                                      // "c", then an empty view for the end.
                                      if (next > 0) std::string().swap(pieces[next - 1]);
                                      // An empty view would end the body early: empty pieces are passed over.
                                      while (next < pieces.size() && pieces[next].empty()) ++next;
                                      if (next >= pieces.size()) return std::string_view();
                                      return std::string_view(pieces[next++]);
                                  }),
                                  origin, std::move(reply));
                        },
                        [abandoned, name] { abandoned.reject(fmt::format("{} was not run: the program is closing", name)); }});
}

void Router::run_service(const ShellService& service, std::string name, Json args, CommandReply reply) {
    // The handler can set the kind of rejection and a follow-up step in this context; both are
    // read after it returns.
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
    // Runs once the answer is given, for a refusal too, but not after an exception.
    if (context.after_answer) context.after_answer();
}

// All three queues are told to stop before any is waited for, so they wind down together. Each
// wait has its own timeout, and the results are stored first so that one queue running late does
// not skip the wait for another.
bool Router::stop(std::chrono::milliseconds timeout) {
    m_waiting.stop();
    m_at_once.stop();
    m_piece_reads.stop();
    bool waiting_ended = m_waiting.join_for(timeout);
    bool pieces_ended = m_piece_reads.join_for(timeout);
    return m_at_once.join_for(timeout) && waiting_ended && pieces_ended;
}

}  // namespace velsor::shell
