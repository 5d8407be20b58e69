// The page's calls and the events sent to it: only the application's own page in
// its own view, carrying this run's token, reaches the program; replies and
// events travel as JSON values, never as script text.

#include "shell/gtk_window.hpp"
#include "shell/responses.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>
#include <vector>

namespace velsor::shell {
namespace {

// The page's reports of where its keyboard focus is.
constexpr const char* key_focus_channel = "keyFocus";

// The page's bootstrap, compiled in; its hash is part of the served policy.
constexpr const char* bootstrap_script =
#include "shell/inject/bootstrap.js.inc"
    ;

// The request body in pieces as the reader takes them, never held whole.
Router::BodySource read_stream(GInputStream* body) {
    std::shared_ptr<GInputStream> stream(body, [](GInputStream* s) {
        if (s) g_object_unref(s);
    });
    auto buffer = std::make_shared<std::vector<char>>(64 * 1024);
    return [stream, buffer]() -> Result<std::string_view> {
        if (!stream) return std::string_view();
        GError* error = nullptr;
        gssize n = g_input_stream_read(stream.get(), buffer->data(), buffer->size(), nullptr, &error);
        if (n < 0) {
            std::string text = fmt::format("the call's body could not be read: {}", error ? error->message : "");
            g_clear_error(&error);
            return fail(std::move(text));
        }
        return std::string_view(buffer->data(), static_cast<size_t>(n));
    };
}

}  // namespace

WebKitUserContentManager* MainWindow::page_scripts() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto add_script = [&](const std::string& source) {
        // Only the application's own page ever sees the token, whatever else
        // the top frame might be navigated to.
        const gchar* own_pages[] = {"velsor://localhost/*", nullptr};
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    add_script(bootstrap_script);
    add_script(fmt::format("window.__VELSOR__.token = '{}';", m_token));  // hex only
    g_signal_connect(content, (std::string("script-message-received::") + key_focus_channel).c_str(),
                     G_CALLBACK(&MainWindow::on_key_focus_message), this);
    webkit_user_content_manager_register_script_message_handler(content, key_focus_channel);
    return content;
}

// The page says how keys are to be routed, as {token, pageFirst, modal}:
// whether a part that takes its own keys has the focus, and whether a modal
// dialog of the page is shown. A message rather than a call: it arrives on
// this thread, in order with the keys the page has already been given, so the
// next key is routed by it.
void MainWindow::on_key_focus_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (!jsc_value_is_object(value)) return;
    JSCValue* token = jsc_value_object_get_property(value, "token");
    JSCValue* first = jsc_value_object_get_property(value, "pageFirst");
    JSCValue* modal = jsc_value_object_get_property(value, "modal");
    // Any frame of the view may post; only the application's own page knows the token.
    if (jsc_value_is_string(token)) {
        gchar* text = jsc_value_to_string(token);
        if (text == w->m_token) {
            w->m_page_keys_first = jsc_value_to_boolean(first);
            w->set_page_modal(jsc_value_to_boolean(modal));
        }
        g_free(text);
    }
    g_object_unref(modal);
    g_object_unref(first);
    g_object_unref(token);
}

void MainWindow::handle_call(WebKitURISchemeRequest* request, const std::string& path) {
    bool own_view = webkit_uri_scheme_request_get_web_view(request) == m_view;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* auth = headers ? soup_message_headers_get_one(headers, "Authorization") : nullptr;
    bool token_ok = auth && std::string_view(auth) == "Bearer " + m_token;
    if (!own_view || !token_ok)
        return finish_request(request, {401, "application/json", Json("the call does not come from the application's page").dump(), {}});
    auto name = decode_path_name(std::string_view(path).substr(5), "command name");
    if (!name) return finish_request(request, {400, "application/json", Json(name.error()).dump(), {}});
    // Read where the call is handled: a large body costs this thread nothing.
    Router::BodySource body = read_stream(webkit_uri_scheme_request_get_http_body(request));
    g_object_ref(request);
    CommandReply reply([request](int status, std::string json) {
        post_to_loop([request, status, json = std::move(json)] {
            finish_request(request, {status, "application/json", json, {}});
            g_object_unref(request);
        });
    });
    app_config::CallOrigin origin{m_context.main_window().label, true};
    if (const char* piece = soup_message_headers_get_one(headers, kPieceHeader))
        m_router.route_piece(*name, piece, std::move(body), origin, std::move(reply));
    else
        m_router.route(*name, std::move(body), origin, std::move(reply));
}

void MainWindow::emit_json(const std::string& event, std::string json) { emit_json_tracked(event, std::move(json), {}); }

void MainWindow::emit_json_tracked(const std::string& event, std::string json, std::function<void()> delivered) {
    queue_event({event, std::move(json), std::nullopt, {}, std::move(delivered)});
}

void MainWindow::emit_bytes_tracked(const std::string& event, std::string json, std::string_view bytes_key,
                                    std::string_view bytes, std::function<void()> delivered) {
    queue_event({event, std::move(json), std::string(bytes_key), std::string(bytes), std::move(delivered)});
}

// One wake-up of the loop for whatever arrives before it runs: a fast terminal
// sends hundreds of events a second.
void MainWindow::queue_event(PendingEvent event) {
    bool post;
    {
        std::lock_guard lock(m_events_mutex);
        m_events.push_back(std::move(event));
        post = !std::exchange(m_drain_posted, true);
    }
    if (post) post_to_loop([this] { drain_events(); });
}

namespace {

// Bytes per call to the page; a fast producer's events still go over in a few
// calls per frame, while no single call holds the page for long.
constexpr size_t kBatchBytes = 512 * 1024;
// A call costs the page several milliseconds whatever it carries and takes
// tens of milliseconds to be answered, and calls sent while the page is busy
// only queue up there. So a new call goes out only while fewer than this many
// are unanswered; what arrives meanwhile waits here and goes over together.
constexpr int kCallsInFlight = 8;

struct BatchCall {
    MainWindow* window;
    std::vector<std::function<void()>> delivered;
};

}  // namespace

// Everything queued goes to the page in as few script calls as possible, in
// order. A call takes two strings, as values the web engine converts rather
// than script text: the events as one JSON array of [name, payload, bytes key,
// byte count], and the bytes of all of them, joined, in base64.
void MainWindow::drain_events() {
    std::deque<PendingEvent> batch;
    {
        std::lock_guard lock(m_events_mutex);
        // Full: the flag stays set, and the next answer drains.
        if (m_calls_in_flight >= kCallsInFlight) return;
        m_drain_posted = false;
        batch.swap(m_events);
    }
    while (!batch.empty() && m_calls_in_flight < kCallsInFlight) {
        std::string events = "[";
        std::string bytes;
        auto* call = new BatchCall{this, {}};
        while (!batch.empty() && bytes.size() < kBatchBytes) {
            PendingEvent& e = batch.front();
            if (events.size() > 1) events += ',';
            events += '[';
            events += Json(e.name).dump(-1, ' ', false, Json::error_handler_t::replace);
            events += ',';
            events += e.json.empty() ? "null" : e.json;
            events += ',';
            events += e.bytes_key ? Json(*e.bytes_key).dump() : "null";
            events += fmt::format(",{}]", e.bytes.size());
            bytes += e.bytes;
            if (e.delivered) call->delivered.push_back(std::move(e.delivered));
            batch.pop_front();
        }
        events += ']';
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "events", g_variant_new_string(events.c_str()));
        g_variant_builder_add(&builder, "{sv}", "bytes", g_variant_new_take_string(encoded));
        // The view takes no ownership of the arguments: a floating value
        // handed to it stays floating, and every batch's text would stay in
        // memory for the program's life. Sunk here, it is ours to let go once
        // the call has it.
        GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
        ++m_calls_in_flight;
        webkit_web_view_call_async_javascript_function(
            m_view, "const b = window.__VELSOR__; if (b && b.deliverBatch) await b.deliverBatch(events, bytes);", -1,
            arguments, nullptr, nullptr, nullptr, on_event_delivered, call);
        g_variant_unref(arguments);
    }
    if (batch.empty()) return;
    // What did not fit goes first next time, before anything newer.
    std::lock_guard lock(m_events_mutex);
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) m_events.push_front(std::move(*it));
}

// The script has run and the page has taken the events (a terminal that is
// behind lets go later), or it failed, or the view is gone.
void MainWindow::on_event_delivered(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    if (error) g_error_free(error);
    std::unique_ptr<BatchCall> call(static_cast<BatchCall*>(data));
    for (auto& report : call->delivered) report();
    --call->window->m_calls_in_flight;
    call->window->drain_events();
}

}  // namespace velsor::shell
