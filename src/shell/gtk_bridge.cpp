// The page's calls and the events sent to it: only the application's own page in
// its own view, carrying this run's token, reaches the program; replies and
// events travel as JSON values, never as script text.

#include "shell/gtk_window.hpp"
#include "shell/responses.hpp"

#include <fmt/format.h>

namespace velsor::shell {
namespace {

// The page's bootstrap, compiled in; its hash is part of the served policy.
constexpr const char* bootstrap_script =
#include "shell/inject/bootstrap.js.inc"
    ;

std::string read_stream(GInputStream* stream) {
    std::string out;
    if (!stream) return out;
    char buffer[65536];
    for (;;) {
        gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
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
    return content;
}

void MainWindow::handle_call(WebKitURISchemeRequest* request, const std::string& path) {
    bool own_view = webkit_uri_scheme_request_get_web_view(request) == m_view;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* auth = headers ? soup_message_headers_get_one(headers, "Authorization") : nullptr;
    bool token_ok = auth && std::string_view(auth) == "Bearer " + m_token;
    if (!own_view || !token_ok)
        return finish_request(request, {401, "application/json", Json("the call does not come from the application's page").dump(), {}});
    auto name = percent_decode(std::string_view(path).substr(5));
    if (!name) return finish_request(request, {400, "application/json", "\"bad command name\"", {}});
    std::string body = read_stream(webkit_uri_scheme_request_get_http_body(request));
    g_object_ref(request);
    CommandReply reply([request](int status, std::string json) {
        post_to_loop([request, status, json = std::move(json)] {
            finish_request(request, {status, "application/json", json, {}});
            g_object_unref(request);
        });
    });
    m_router.route(*name, body, {m_context.main_window().label, true}, std::move(reply));
}

void MainWindow::emit_json(const std::string& event, std::string json) { emit_json_tracked(event, std::move(json), {}); }

void MainWindow::emit_json_tracked(const std::string& event, std::string json, std::function<void()> delivered) {
    {
        std::lock_guard lock(m_events_mutex);
        m_events.push_back({event, std::move(json), std::move(delivered)});
    }
    post_to_loop([this] { drain_events(); });
}

void MainWindow::drain_events() {
    std::deque<PendingEvent> batch;
    {
        std::lock_guard lock(m_events_mutex);
        batch.swap(m_events);
    }
    for (auto& [name, json, delivered] : batch) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
        g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(json.c_str()));
        // The payload travels as a string argument, never spliced into script text.
        webkit_web_view_call_async_javascript_function(
            m_view, "const b = window.__VELSOR__; if (b && b.deliver) b.deliver(name, payload);", -1,
            g_variant_builder_end(&builder), nullptr, nullptr, nullptr, on_event_delivered,
            delivered ? new std::function<void()>(std::move(delivered)) : nullptr);
    }
}

// The script has run (or failed, or the view is gone): the page holds the event.
void MainWindow::on_event_delivered(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    if (error) g_error_free(error);
    if (auto* delivered = static_cast<std::function<void()>*>(data)) {
        (*delivered)();
        delete delivered;
    }
}

}  // namespace velsor::shell
