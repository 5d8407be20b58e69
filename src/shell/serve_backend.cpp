#include "shell/serve_backend.hpp"

#include "shell/backend_common.hpp"
#include "shell/responses.hpp"
#include "shell/router.hpp"
#include "shell/serve_body.hpp"
#include "shell/serve_gate.hpp"
#include "shell/serve_listener.hpp"
#include "shell/serve_stream.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>

namespace velsor::shell {
namespace {

// GLib wants untyped callbacks; signals are connected with plain functions.
template <typename F>
GCallback to_gcallback(F* function) {
    return reinterpret_cast<GCallback>(function);
}

// Dialogs and the updater still running at the exit get this long to end.
constexpr std::chrono::seconds kServiceGrace{3};

bool is_loopback(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

class ServeBackend final : public Shell, public WindowQueries {
public:
    ServeBackend(const app_config::AppContext& context, const ShellOptions& options, ShellHooks hooks)
        : m_context(context), m_options(options), m_hooks(std::move(hooks)), m_router(m_context, m_hooks, *this, *this),
          m_token(make_run_token()) {}

    int run();

    // Shell
    void emit_json(const std::string& event, std::string payload) override { emit_json_tracked(event, std::move(payload), {}); }
    void emit_json_tracked(const std::string& event, std::string payload, std::function<void()> delivered) override {
        auto frame = fmt::format("event: {}\ndata: {}\n\n", event, payload);
        post_to_loop([this, frame = std::move(frame), delivered = std::move(delivered)]() mutable {
            broadcast(frame, std::move(delivered));
        });
    }
    std::optional<std::vector<std::string>> open_dialog(const OpenDialogOptions& o) override {
        auto answer = m_dialogs.next("open", o.title);
        if (!answer || answer->is_null()) return std::nullopt;
        std::vector<std::string> paths;
        if (answer->is_string()) paths.push_back(answer->get<std::string>());
        else if (answer->is_array())
            for (auto& p : *answer)
                if (p.is_string()) paths.push_back(p.get<std::string>());
        if (paths.empty()) return std::nullopt;
        if (!o.multiple) paths.resize(1);
        return paths;
    }
    std::optional<std::string> save_dialog(const SaveDialogOptions& o) override {
        auto answer = m_dialogs.next("save", o.title);
        if (!answer || !answer->is_string()) return std::nullopt;
        return answer->get<std::string>();
    }
    void message_dialog(const std::string& title, const std::string&, MessageKind) override {
        m_dialogs.next("message", title);
    }
    bool ask_dialog(const std::string& title, const std::string&) override {
        auto answer = m_dialogs.next("ask", title);
        return answer && answer->is_boolean() && answer->get<bool>();
    }
    bool confirm_dialog(const std::string& title, const std::string&) override {
        auto answer = m_dialogs.next("confirm", title);
        return answer && answer->is_boolean() && answer->get<bool>();
    }
    std::expected<void, std::string> set_menu(MenuModel model, std::function<void(const std::string&)> on_activate) override {
        std::lock_guard lock(m_menu_mutex);
        m_menu = std::move(model);
        m_on_menu = std::move(on_activate);
        return {};
    }
    std::expected<void, std::string> open_with_system(const std::string& target) override {
        // Nothing can be shown headless; tests read this line.
        std::fprintf(stderr, "open: %s\n", target.c_str());
        return {};
    }
    void request_exit(int code) override {
        post_to_loop([this, code] {
            if (m_exiting.exchange(true)) return;
            m_exit_code = code;
            if (m_hooks.on_run_event) m_hooks.on_run_event(*this, RunEvent::ExitRequested);
            g_main_loop_quit(m_loop);
        });
    }
    void restart() override {
        post_to_loop([this] {
            if (m_hooks.on_run_event) m_hooks.on_run_event(*this, RunEvent::ExitRequested);
            exec_self();
        });
    }
    bool headless() const override { return true; }

    // WindowQueries: a window that exists but is not shown.
    Json window_query(const std::string& op) override {
        const auto& w = m_context.main_window();
        if (op == "title") return w.title;
        if (op == "inner_size" || op == "outer_size") return Json{{"width", w.width}, {"height", w.height}};
        if (op == "scale_factor") return 1.0;
        if (op == "is_visible" || op == "is_focused" || op == "is_maximized" || op == "is_minimized" ||
            op == "is_fullscreen" || op == "is_always_on_top")
            return false;
        if (op == "is_resizable" || op == "is_maximizable" || op == "is_minimizable" || op == "is_closable" ||
            op == "is_decorated" || op == "is_enabled")
            return true;
        return nullptr;
    }
    void toggle_maximize() override {}

private:
    static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer self) {
        answer_failure(msg, [&] { static_cast<ServeBackend*>(self)->handle(msg, path, query); });
    }

    // Nothing may unwind through the server's loop: the program would stop
    // serving for good. A request that fails this way is answered as failed.
    template <typename Work>
    static void answer_failure(SoupServerMessage* msg, Work&& work) {
        try {
            work();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "[serve] a request failed: %s\n", error.what());
            respond(msg, {500, "text/plain", "The request failed: " + utf8::lossy(error.what()), {}});
        }
    }

    // Runs once the headers are in, before the body is read: a refused request
    // never has its body read, let alone run.
    static void on_headers(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer self) {
        answer_failure(msg, [&] { static_cast<ServeBackend*>(self)->check_headers(msg, path, query); });
    }

    void check_headers(SoupServerMessage* msg, const char* path, GHashTable* query) {
        auto* headers = soup_server_message_get_request_headers(msg);
        auto header = [&](const char* name) -> std::optional<std::string_view> {
            const char* value = soup_message_headers_get_one(headers, name);
            return value ? std::optional<std::string_view>(value) : std::nullopt;
        };
        GateRequest request;
        request.method = soup_server_message_get_method(msg);
        request.path = path ? path : "/";
        if (query)
            if (const char* token = static_cast<const char*>(g_hash_table_lookup(query, "token"))) request.query_token = token;
        request.host = header("Host");
        request.authorization = header("Authorization");
        request.cookie = header("Cookie");
        request.content_type = header("Content-Type");
        request.sec_fetch_site = header("Sec-Fetch-Site");
        request.origin = header("Origin");
        auto encoding = soup_message_headers_get_encoding(headers);
        request.chunked_body = encoding == SOUP_ENCODING_CHUNKED;
        if (encoding == SOUP_ENCODING_CONTENT_LENGTH)
            request.content_length = static_cast<uint64_t>(soup_message_headers_get_content_length(headers));
        auto refusal = m_gate->check(request);
        if (GSocket* socket = connection_socket(msg); socket && m_listener) m_listener->head_read(socket, !refusal);
        if (!refusal) {
            if (request.method == "POST" && request.path.starts_with("/ipc/")) start_call(msg);
            return;
        }
        if (request.chunked_body || request.content_length.value_or(0) > 0) return refuse_unread(msg, *refusal);
        respond(msg, {refusal->status, "text/plain", refusal->text, {}});
    }

    // The server would read a body before answering; a refused body is never
    // read: the connection is taken over, answered and closed.
    static void refuse_unread(SoupServerMessage* msg, const GateRefusal& refusal) {
        GIOStream* connection = soup_server_message_steal_connection(msg);
        if (!connection) return;
        auto reply = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n"
                                 "Connection: close\r\n\r\n{}",
                                 refusal.status, soup_status_get_phrase(refusal.status), refusal.text.size(), refusal.text);
        g_output_stream_write_all(g_io_stream_get_output_stream(connection), reply.data(), reply.size(), nullptr, nullptr,
                                  nullptr);
        if (G_IS_SOCKET_CONNECTION(connection))
            g_socket_shutdown(g_socket_connection_get_socket(G_SOCKET_CONNECTION(connection)), FALSE, TRUE, nullptr);
        g_io_stream_close(connection, nullptr, nullptr);
        g_object_unref(connection);
    }

    // An answer written past the server on a connection it is still reading
    // a body from, which is then closed: the sender is told, and whatever it
    // still sends is never read.
    static void answer_on_socket(SoupServerMessage* msg, const GateRefusal& answer, const char* content_type) {
        GSocket* socket = connection_socket(msg);
        if (!socket) return;
        auto reply = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                                 answer.status, soup_status_get_phrase(answer.status), content_type, answer.text.size(),
                                 answer.text);
        g_socket_send(socket, reply.data(), reply.size(), nullptr, nullptr);
        g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    }

    static void respond(SoupServerMessage* msg, HttpResponse r) {
        soup_server_message_set_status(msg, r.status, nullptr);
        auto* headers = soup_server_message_get_response_headers(msg);
        for (const auto& [k, v] : r.headers) soup_message_headers_replace(headers, k.c_str(), v.c_str());
        if (r.stream) {
            soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
            return send_stream(msg, std::move(r.stream), r.stream_length);
        }
        soup_server_message_set_response(msg, r.content_type.c_str(), SOUP_MEMORY_COPY, r.body.data(), r.body.size());
    }

    // A call to the program, from its headers to its answer. The server's loop
    // owns it (as the message's data) while the body arrives; it is routed
    // once the body is whole, and the reply then holds the message until it
    // is answered.
    struct ServeCall {
        SoupServerMessage* msg;
        std::shared_ptr<ReceivedBody> body = std::make_shared<ReceivedBody>();
        bool routed = false;
    };
    static constexpr const char* kCallKey = "velsor-call";

    // Runs once the headers are in: the body is gathered as it arrives.
    void start_call(SoupServerMessage* msg) {
        auto call = std::make_shared<ServeCall>(ServeCall{msg});
        g_object_set_data_full(G_OBJECT(msg), kCallKey, new std::shared_ptr<ServeCall>(call),
                               +[](gpointer held) { delete static_cast<std::shared_ptr<ServeCall>*>(held); });
        soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
        g_signal_connect(msg, "got-chunk", to_gcallback(+[](SoupServerMessage*, GBytes* piece, gpointer b) {
                             static_cast<ReceivedBody*>(b)->add(piece);
                         }),
                         call->body.get());
        m_receiving.remove_if([](const std::weak_ptr<ServeCall>& c) { return c.expired(); });
        m_receiving.push_back(call);
    }

    // The body is whole: the call goes to its lane, and its answer is sent
    // from the loop once it comes.
    void route_call(SoupServerMessage* msg, const std::string& name) {
        auto* held = static_cast<std::shared_ptr<ServeCall>*>(g_object_get_data(G_OBJECT(msg), kCallKey));
        if (!held) return respond(msg, {500, "application/json", "\"the call was not started\"", {}});
        std::shared_ptr<ServeCall> call = *held;
        call->routed = true;
        soup_server_message_pause(msg);
        g_object_ref(msg);
        CommandReply reply([msg](int status, std::string json) {
            post_to_loop([msg, status, json = std::move(json)]() mutable { send_answer(msg, status, std::move(json)); });
        });
        auto body = ReceivedBody::source(call->body);
        SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
        if (const char* piece = soup_message_headers_get_one(headers, kPieceHeader))
            m_router.route_piece(name, piece, std::move(body), {"main", true}, std::move(reply));
        else
            m_router.route(name, std::move(body), {"main", true}, std::move(reply));
    }

    static void send_answer(SoupServerMessage* msg, int status, std::string json) {
        soup_server_message_set_status(msg, status, nullptr);
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Type", "application/json");
        // The reply text is handed over, not copied: a large one is held once.
        auto* text = new std::string(std::move(json));
        GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                                  +[](gpointer t) { delete static_cast<std::string*>(t); }, text);
        soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes);
        g_bytes_unref(bytes);
        soup_server_message_unpause(msg);
        g_object_unref(msg);
    }

    // A body that has stopped arriving is answered and its connection closed;
    // the call never runs.
    void end_stalled_calls() {
        for (auto it = m_receiving.begin(); it != m_receiving.end();) {
            auto call = it->lock();
            if (!call || call->routed) {
                it = m_receiving.erase(it);
                continue;
            }
            if (call->body->idle_for(ReceivedBody::kIdleLimit)) {
                std::string text = Json(fmt::format("the call's body stopped arriving: nothing came for {} s",
                                                    ReceivedBody::kIdleLimit.count()))
                                       .dump();
                answer_on_socket(call->msg, {408, text}, "application/json");
                it = m_receiving.erase(it);
                continue;
            }
            ++it;
        }
    }

    void handle(SoupServerMessage* msg, const char* raw_path, GHashTable* query) {
        std::string method = soup_server_message_get_method(msg);
        // The server leaves paths as they came (raw-paths): each part is
        // decoded exactly once, here.
        std::string path = raw_path ? raw_path : "/";

        if (method == "GET" && query && (path == "/" || path == "/index.html")) {
            auto page = serve_app_asset(m_context, "/index.html");
            // The page keeps the token from this address itself; the cookie
            // only lets it load its own files.
            page.headers.emplace_back("Set-Cookie", m_gate->set_cookie_header());
            page.headers.emplace_back("Referrer-Policy", "no-referrer");
            return respond(msg, std::move(page));
        }

        if (method == "POST" && path.starts_with("/ipc/")) {
            auto name = decode_path_name(std::string_view(path).substr(5), "command name");
            if (!name) return respond(msg, {400, "application/json", Json(name.error()).dump(), {}});
            return route_call(msg, *name);
        }
        if (method == "POST" && path.starts_with("/menu/")) {
            auto id = decode_path_name(std::string_view(path).substr(6), "menu item id");
            if (!id) return respond(msg, {400, "application/json", Json(id.error()).dump(), {}});
            std::function<void(const std::string&)> callback;
            {
                std::lock_guard lock(m_menu_mutex);
                if (find_menu_item(m_menu, *id)) callback = m_on_menu;
            }
            if (!callback)
                return respond(msg, {404, "application/json", Json(fmt::format("Menu item {} not found", *id)).dump(), {}});
            callback(*id);
            return respond(msg, {200, "application/json", "null", {}});
        }
        if (method == "GET" && path == "/events") return open_event_stream(msg);
        if (method == "GET" && path.starts_with("/asset/")) {
            auto file = percent_decode(std::string_view(path).substr(7));
            auto* headers = soup_server_message_get_request_headers(msg);
            const char* range = soup_message_headers_get_one(headers, "Range");
            if (!file) return respond(msg, serve_local_file({}, std::nullopt, m_hooks.asset_guard));
            return respond(msg, serve_local_file(*file, range ? std::optional<std::string>(range) : std::nullopt,
                                                 m_hooks.asset_guard));
        }
        if (method == "GET" || method == "HEAD") {
            auto decoded = percent_decode(path);
            return respond(msg, serve_app_asset(m_context, decoded ? *decoded : std::string()));
        }
        respond(msg, {405, "text/plain", "Method not allowed", {}});
    }

    void open_event_stream(SoupServerMessage* msg) {
        soup_server_message_set_status(msg, 200, nullptr);
        auto* headers = soup_server_message_get_response_headers(msg);
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        soup_message_headers_replace(headers, "Content-Type", "text/event-stream");
        soup_message_headers_replace(headers, "Cache-Control", "no-store");
        // A stream stays open for the program's whole life: written frames must
        // be let go, not kept as a body that only grows.
        soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
        g_object_ref(msg);
        m_streams.push_back({msg, {}});
        g_signal_connect(msg, "wrote-chunk", to_gcallback(+[](SoupServerMessage* m, gpointer self) {
                             if (auto* stream = static_cast<ServeBackend*>(self)->find_stream(m)) stream->chunk_written();
                         }),
                         this);
        g_signal_connect(msg, "finished", to_gcallback(+[](SoupServerMessage* m, gpointer self) {
                             auto* backend = static_cast<ServeBackend*>(self);
                             if (auto* stream = backend->find_stream(m)) {
                                 while (!stream->unwritten.empty()) stream->chunk_written();
                                 backend->m_streams.remove_if([m](const EventStream& s) { return s.msg == m; });
                             }
                             g_object_unref(m);
                         }),
                         this);
        write_frame(m_streams.back(), ": connected\n\n", nullptr);
    }

    // One event waiting for every stream it went to; the last write reports it delivered.
    struct Delivery {
        size_t streams_left = 0;
        std::function<void()> delivered;
    };
    struct Unwritten {
        std::shared_ptr<Delivery> delivery;
        size_t bytes = 0;
    };
    struct EventStream {
        SoupServerMessage* msg;
        std::deque<Unwritten> unwritten;  // one per appended chunk, in order
        size_t unwritten_bytes = 0;
        void chunk_written() {
            auto [delivery, bytes] = std::move(unwritten.front());
            unwritten.pop_front();
            unwritten_bytes -= bytes;
            if (delivery && --delivery->streams_left == 0 && delivery->delivered) delivery->delivered();
        }
    };
    // A reader this far behind has stopped reading: its stream is closed (the
    // page opens a new one) instead of keeping every later event for it. The
    // producers that wait for the page (terminal output) keep far less than
    // this in flight, so a page that only falls behind for a while loses nothing.
    static constexpr size_t kUnreadEventLimit = size_t{64} << 20;

    EventStream* find_stream(SoupServerMessage* msg) {
        for (auto& s : m_streams)
            if (s.msg == msg) return &s;
        return nullptr;
    }

    // False when the stream is too far behind to take the frame.
    static bool write_frame(EventStream& stream, const std::string& frame, std::shared_ptr<Delivery> delivery) {
        if (stream.unwritten_bytes + frame.size() > kUnreadEventLimit) return false;
        stream.unwritten.push_back({std::move(delivery), frame.size()});
        stream.unwritten_bytes += frame.size();
        soup_message_body_append(soup_server_message_get_response_body(stream.msg), SOUP_MEMORY_COPY, frame.data(),
                                 frame.size());
        soup_server_message_unpause(stream.msg);
        return true;
    }

    // Its frames are let go with the connection; what waited on them counts as delivered.
    void close_stream(std::list<EventStream>::iterator stream) {
        std::fprintf(stderr, "[serve] an event stream fell %zu bytes behind and was closed\n", stream->unwritten_bytes);
        if (GSocket* socket = connection_socket(stream->msg)) g_socket_shutdown(socket, TRUE, TRUE, nullptr);
        while (!stream->unwritten.empty()) stream->chunk_written();
        m_streams.erase(stream);
    }

    void broadcast(const std::string& frame, std::function<void()> delivered = {}) {
        std::shared_ptr<Delivery> delivery;
        if (delivered) {
            if (m_streams.empty()) return delivered();
            delivery = std::make_shared<Delivery>(Delivery{m_streams.size(), std::move(delivered)});
        }
        for (auto it = m_streams.begin(); it != m_streams.end();) {
            auto next = std::next(it);
            if (!write_frame(*it, frame, delivery)) {
                // This frame is not written there either.
                it->unwritten.push_back({delivery, 0});
                close_stream(it);
            }
            it = next;
        }
    }

    const app_config::AppContext& m_context;
    ShellOptions m_options;
    ShellHooks m_hooks;
    Router m_router;
    std::string m_token;
    std::optional<ServeGate> m_gate;  // once the port is known
    ServeListener* m_listener = nullptr;  // while the server runs
    ScriptedDialogs m_dialogs;
    std::mutex m_menu_mutex;
    MenuModel m_menu;
    std::function<void(const std::string&)> m_on_menu;
    std::list<EventStream> m_streams;
    // Calls whose body is still arriving.
    std::list<std::weak_ptr<ServeCall>> m_receiving;
    GMainLoop* m_loop = nullptr;
    std::atomic<bool> m_exiting{false};
    int m_exit_code = 0;
};

int ServeBackend::run() {
    if (!is_loopback(m_options.serve_host)) {
        std::fprintf(stderr, "serve mode listens on loopback addresses only, not %s\n", m_options.serve_host.c_str());
        return 101;
    }
    m_loop = g_main_loop_new(nullptr, FALSE);
    SoupServer* server = soup_server_new("server-header", "velsor", "raw-paths", TRUE, nullptr);
    soup_server_add_early_handler(server, nullptr, &ServeBackend::on_headers, this, nullptr);
    soup_server_add_handler(server, nullptr, &ServeBackend::on_request, this, nullptr);
    std::string host = m_options.serve_host == "localhost" ? "127.0.0.1" : m_options.serve_host;
    ServeListener listener;
    if (auto listening = listener.listen(server, host, m_options.serve_port); !listening) {
        std::fprintf(stderr, "cannot listen on %s:%u: %s\n", host.c_str(), m_options.serve_port, listening.error().c_str());
        return 101;
    }
    m_listener = &listener;
    // Each request's head, the first on a connection and every later one, has its deadline.
    g_signal_connect(server, "request-started", to_gcallback(+[](SoupServer*, SoupServerMessage* msg, gpointer self) {
                         auto* backend = static_cast<ServeBackend*>(self);
                         if (GSocket* socket = connection_socket(msg); socket && backend->m_listener)
                             backend->m_listener->head_started(socket);
                     }),
                     this);
    std::string authority = fmt::format("{}:{}", host.find(':') != std::string::npos ? "[" + host + "]" : host, listener.port());
    m_gate.emplace(m_token, authority);
    std::printf("Serving http://%s/?token=%s\n", authority.c_str(), m_token.c_str());
    std::fflush(stdout);

    auto on_signal = +[](gpointer self) -> gboolean {
        static_cast<ServeBackend*>(self)->request_exit(0);
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGTERM, on_signal, this);
    g_unix_signal_add(SIGINT, on_signal, this);
    // Keeps idle proxies and clients from dropping the event streams.
    g_timeout_add_seconds(15, +[](gpointer self) -> gboolean {
        static_cast<ServeBackend*>(self)->broadcast(": ping\n\n");
        return G_SOURCE_CONTINUE;
    }, this);
    g_timeout_add_seconds(2, +[](gpointer self) -> gboolean {
        static_cast<ServeBackend*>(self)->end_stalled_calls();
        return G_SOURCE_CONTINUE;
    }, this);

    if (m_hooks.on_setup) {
        auto setup = m_hooks.on_setup(*this);
        if (!setup) {
            std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
            return 101;
        }
    }
    if (m_hooks.on_run_event) m_hooks.on_run_event(*this, RunEvent::Ready);
    g_main_loop_run(m_loop);
    // Nothing may still be running that calls into this backend once it is gone.
    if (!m_router.stop(kServiceGrace)) {
        std::fflush(nullptr);
        ::_exit(m_exit_code);
    }
    if (m_hooks.on_stopped) m_hooks.on_stopped(*this, m_exit_code);
    soup_server_disconnect(server);
    g_object_unref(server);
    m_listener = nullptr;
    return m_exit_code;
}

}  // namespace

int run_serve_backend(const app_config::AppContext& context, const ShellOptions& options, ShellHooks hooks) {
    ServeBackend backend(context, options, std::move(hooks));
    return backend.run();
}

}  // namespace velsor::shell
