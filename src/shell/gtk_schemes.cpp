// The window's two schemes (the embedded interface and local files) and where
// the page may navigate.

#include "shell/gtk_window.hpp"
#include "shell/navigation_rule.hpp"
#include "shell/reply_stream.hpp"
#include "shell/responses.hpp"

#include <cstdio>

namespace velsor::shell {
namespace {

// A reply this large takes many of WebKit's reads to go over.
constexpr size_t kLargeReplyBytes = 64 * 1024;

}  // namespace

// Answers from one of two sources: r.stream with its own length, or the body, wrapped in a memory
// stream made here. allow_origin is written after the reply's own headers; a null one adds
// nothing.
void finish_request(WebKitURISchemeRequest* request, const HttpResponse& r, const char* allow_origin) {
    // A local file arrives as a stream that WebKit reads on its own threads;
    // everything else is small and in memory.
    InputStreamRef memory;
    GInputStream* stream = r.stream.get();
    gint64 length = static_cast<gint64>(r.stream_length);
    if (!stream) {
        // g_bytes_new copies the body, so the stream does not depend on r, which the callers pass
        // as a temporary. A body of exactly 65536 bytes still gets GLib's memory stream; one byte
        // more goes through reply_stream_new.
        GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
        memory = r.body.size() > kLargeReplyBytes ? reply_stream_new(bytes) : InputStreamRef(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
        stream = memory.get();
        length = static_cast<gint64>(r.body.size());
    }
    // The response holds its own reference to the stream, so `memory` may let go when this
    // function returns although WebKit is still reading.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // With explicit headers WebKit takes the type from them, not from set_content_type.
    soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
    // Replace overwrites a header of the same name, so the order ranks the sources: r.headers can
    // override the Content-Type set above, and allow_origin overrides both.
    for (const auto& [k, v] : r.headers) soup_message_headers_replace(headers, k.c_str(), v.c_str());
    if (allow_origin) soup_message_headers_replace(headers, "Access-Control-Allow-Origin", allow_origin);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// create_web_view calls this once m_web_context exists and before the view is built on it, so the
// handlers are in place for the first load. Both schemes count as secure, and cross-origin
// requests to them are permitted. The handlers get a bare `this`, so the window must outlive the
// requests.
void MainWindow::register_schemes() {
    auto* security = webkit_web_context_get_security_manager(m_web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, asset_scheme);
    webkit_web_context_register_uri_scheme(m_web_context, app_scheme, &MainWindow::on_app_request, this, nullptr);
    webkit_web_context_register_uri_scheme(m_web_context, asset_scheme, &MainWindow::on_asset_request, this, nullptr);
}

void MainWindow::on_app_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    std::string path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // Both conditions must hold for a page call: a GET of an /ipc/ path is looked up as an asset
    // like any other. The call's reply is left to handle_call.
    if (method && std::string_view(method) == "POST" && path.starts_with("/ipc/")) return window->handle_call(request, path);
    finish_request(request, serve_app_asset(window->m_context, path));
}

void MainWindow::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<MainWindow*>(self)->handle_asset_request(request);
}

// Opens the file here; WebKit reads it in chunks off this thread.
void MainWindow::handle_asset_request(WebKitURISchemeRequest* request) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    // Drops the slash that begins the path: "/%2Fhome%2Fa.png" leaves "%2Fhome%2Fa.png" to decode.
    // The empty check is needed because substr(1) on an empty view throws.
    auto file = percent_decode(path.empty() ? path : std::string_view(path).substr(1));
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range = headers ? soup_message_headers_get_one(headers, "Range") : nullptr;
    finish_request(request,
                   serve_local_file(file.value_or(std::string()), range ? std::optional<std::string>(range) : std::nullopt,
                                    m_hooks.asset_guard),
                   app_origin);
}

// Returning TRUE tells WebKit the decision was made here; FALSE leaves it to the default handling.
// An address is judged before it loads, and a main-frame document again when its response arrives.
// The second look is needed because the first admits blob: without knowing which frame asked.
gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Frames may show blob: documents; the top frame only the interface.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        std::string uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (judge_navigation(uri, app_origin, NavigationKind::TopFrameDocument) == NavigationVerdict::Allow) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow : NavigationKind::InFrame;
    // A new window never gets Allow from judge_navigation: an https link from one opens
    // externally, and a blob: one is refused.
    switch (judge_navigation(uri, app_origin, kind)) {
        case NavigationVerdict::Allow: webkit_policy_decision_use(decision); return TRUE;
        // After the hand-over the navigation is still ignored below, so the view stays on its page
        // even when the system could not open the address.
        case NavigationVerdict::OpenExternally: {
            auto opened = static_cast<MainWindow*>(self)->open_with_system(uri);
            if (!opened) std::fprintf(stderr, "[shell] cannot open %s: %s\n", uri.c_str(), opened.error().c_str());
            break;
        }
        case NavigationVerdict::Refuse: break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace velsor::shell
