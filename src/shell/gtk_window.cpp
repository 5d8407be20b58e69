// The window itself: building it, the loop, the exit and the facts the page may
// ask about it.

#include "shell/gtk_backend.hpp"
#include "shell/gtk_window.hpp"
#include "shell/window_state.hpp"
#include "util/build_switches.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string_view>
#include <vector>
#include <unistd.h>

namespace velsor::shell {
namespace {

// Dialogs and the updater still running at the exit get this long to end.
constexpr std::chrono::seconds kServiceGrace{3};

struct WorkAreas {
    std::vector<ScreenArea> areas;
    size_t primary = 0;
};

// In the window's own pixels: GDK divides by the screen's scale already.
WorkAreas monitor_work_areas() {
    WorkAreas found;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return found;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        if (area.width <= 0 || area.height <= 0) continue;
        if (monitor == primary) found.primary = found.areas.size();
        found.areas.push_back({area.x, area.y, area.width, area.height});
    }
    return found;
}

// The engine composites the whole window again for every frame unless it is
// told to use what it knows of the changed parts: a typed letter then costs the
// compositor the letter's cell rather than every layer of the window, which
// with software rendering (no GPU, a virtual machine, a remote display) is
// tens of milliseconds a frame. An engine without the switch keeps its way.
void composite_changed_parts_only(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0, n = webkit_feature_list_get_length(features); i < n; ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) == "UseDamagingInformationForCompositing")
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    webkit_feature_list_unref(features);
}

}  // namespace

MainWindow::MainWindow(const app_config::AppContext& context, const ShellOptions& options, ShellHooks hooks)
    : m_context(context), m_options(options), m_hooks(std::move(hooks)), m_token(make_run_token()),
      m_router(m_context, m_hooks, *this, *this) {}

void MainWindow::create_window() {
    const auto& cfg = m_context.main_window();
    const auto work_areas = monitor_work_areas();
    create_web_view();

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_window), cfg.title.c_str());
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(m_context.window_icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, 256, 256, 256 * 4,
                                               nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(m_window), icon);
    g_object_unref(icon);
    auto saved = load_window_state(m_options.state_dir);
    WindowState wanted = saved.value_or(WindowState{static_cast<int>(cfg.width), static_cast<int>(cfg.height)});
    auto placed = fit_to_screen(wanted, static_cast<int>(cfg.min_width.value_or(0)), static_cast<int>(cfg.min_height.value_or(0)),
                                work_areas.areas, work_areas.primary);
    GdkGeometry hints{};
    hints.min_width = placed.min_width;
    hints.min_height = placed.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_default_size(GTK_WINDOW(m_window), placed.width, placed.height);
    if (placed.x && placed.y) gtk_window_move(GTK_WINDOW(m_window), *placed.x, *placed.y);
    if (wanted.maximized) gtk_window_maximize(GTK_WINDOW(m_window));

    m_accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(m_window), m_accel);
    m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(m_box), GTK_WIDGET(m_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), m_box);

    g_signal_connect(m_window, "delete-event", to_gcallback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<MainWindow*>(self)->begin_exit(0, false);
                         return TRUE;
                     }), this);
    // Before the accelerators, which GTK's own handler tries first.
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(&MainWindow::on_key_press), this);
    g_signal_connect(m_window, "configure-event", to_gcallback(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                         auto* b = static_cast<MainWindow*>(self);
                         if (!gtk_window_is_maximized(GTK_WINDOW(w))) gtk_window_get_size(GTK_WINDOW(w), &b->m_normal_width, &b->m_normal_height);
                         return FALSE;
                     }), this);

    // The page's load starts the web process, which then starts while the
    // window is being realised rather than after it.
    webkit_web_view_load_uri(m_view, fmt::format("{}/{}", app_origin, cfg.url).c_str());
    gtk_widget_show_all(m_window);
}

void MainWindow::create_web_view() {
    auto web_data = m_options.web_data_dir.empty() ? std::string() : m_options.web_data_dir.string();
    WebKitWebsiteDataManager* data_manager =
        web_data.empty() ? webkit_website_data_manager_new(nullptr)
                         : webkit_website_data_manager_new("base-data-directory", (web_data + "/data").c_str(),
                                                           "base-cache-directory", (web_data + "/cache").c_str(), nullptr);
    m_web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    register_schemes();

    const bool automation = build::accepts_automation() && m_options.automation;
    if (automation) {
        webkit_web_context_set_automation_allowed(m_web_context, TRUE);
        g_signal_connect(m_web_context, "automation-started", to_gcallback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "Velsor");
                             webkit_application_info_set_version(info, 2, 7, 0);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view", to_gcallback(+[](WebKitAutomationSession*, gpointer s) {
                                                  return static_cast<MainWindow*>(s)->m_view;
                                              }), self);
                         }), this);
    }

    WebKitUserContentManager* content = page_scripts();
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context, "user-content-manager", content,
                                          "is-controlled-by-automation", automation, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    composite_changed_parts_only(settings);
    webkit_web_view_set_cors_allowlist(m_view, app_config::page_cors_allowlist);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), this);
    g_signal_connect(m_view, "close", to_gcallback(+[](WebKitWebView*, gpointer self) {
                         static_cast<MainWindow*>(self)->begin_exit(0, false);
                     }), this);
}

int MainWindow::run(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Failed to open the window: no display is available (set DISPLAY, or use --serve)\n");
        return 101;
    }
    create_window();
    // The set-up hook and Ready run once the loop is going, before any page call.
    g_idle_add(+[](gpointer self) -> gboolean {
        auto* b = static_cast<MainWindow*>(self);
        if (b->m_hooks.on_setup) {
            auto setup = b->m_hooks.on_setup(*b);
            if (!setup) {
                std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
                b->m_exit_code = 101;
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            }
        }
        if (b->m_hooks.on_run_event) b->m_hooks.on_run_event(*b, RunEvent::Ready);
        return G_SOURCE_REMOVE;
    }, this);
    gtk_main();
    stop_after_loop();
    return m_exit_code;
}

// Nothing may still be running that calls into this window once it is gone:
// callers waiting for the GTK thread are let go, the shell's own queue is
// ended, then the application waits for its handlers.
void MainWindow::stop_after_loop() {
    m_loop_calls.stop();
    if (!m_router.stop(kServiceGrace)) {
        std::fflush(nullptr);
        ::_exit(m_exit_code);
    }
    if (m_hooks.on_stopped) m_hooks.on_stopped(*this, m_exit_code);
}

void MainWindow::request_exit(int code) {
    post_to_loop([this, code] { begin_exit(code, false); });
}

void MainWindow::restart() {
    post_to_loop([this] { begin_exit(0, true); });
}

// Gives the page a bounded moment to flush unsaved work, then stops the loop.
// A page that answers false keeps the window: it holds text that nothing
// could keep, asks the user itself, and closes again once they let it go.
void MainWindow::begin_exit(int code, bool then_restart) {
    if (m_exiting) return;
    m_exiting = true;
    m_exit_code = code;
    m_restart = then_restart;
    save_state();
    auto* cancellable = g_cancellable_new();
    // The timer keeps its own reference: the window may live on after the answer.
    g_timeout_add_full(G_PRIORITY_DEFAULT, 3000, +[](gpointer c) -> gboolean {
        g_cancellable_cancel(G_CANCELLABLE(c));
        return G_SOURCE_REMOVE;
    }, g_object_ref(cancellable), g_object_unref);
    const char* call = then_restart
        ? "return window.__VELSOR_BEFORE_CLOSE__ ? await window.__VELSOR_BEFORE_CLOSE__(true) : true;"
        : "return window.__VELSOR_BEFORE_CLOSE__ ? await window.__VELSOR_BEFORE_CLOSE__(false) : true;";
    webkit_web_view_call_async_javascript_function(
        m_view, call, -1, nullptr, nullptr, nullptr, cancellable,
        +[](GObject* view, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            JSCValue* answer = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            // Only a plain false keeps the window; no answer in time, or a failed call, closes it.
            const bool stay = answer && jsc_value_is_boolean(answer) && !jsc_value_to_boolean(answer);
            if (answer) g_object_unref(answer);
            if (error) g_error_free(error);
            auto* window = static_cast<MainWindow*>(self);
            if (stay) window->m_exiting = false;
            else window->finish_exit();
        }, this);
    g_object_unref(cancellable);
}

void MainWindow::finish_exit() {
    if (m_finished) return;
    m_finished = true;
    if (m_hooks.on_run_event) m_hooks.on_run_event(*this, RunEvent::ExitRequested);
    if (m_restart) exec_self();
    gtk_main_quit();
}

void MainWindow::save_state() {
    WindowState s;
    auto* w = GTK_WINDOW(m_window);
    s.maximized = gtk_window_is_maximized(w);
    gtk_window_get_size(w, &s.width, &s.height);
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    s.x = x;
    s.y = y;
    if (s.maximized && m_normal_width > 0) {
        s.width = m_normal_width;
        s.height = m_normal_height;
    }
    save_window_state(m_options.state_dir, s);
}

Json MainWindow::window_query(const std::string& op) {
    return m_loop_calls.run<Json>([&]() -> Json {
        auto* w = GTK_WINDOW(m_window);
        GdkWindow* gdk = gtk_widget_get_window(m_window);
        auto state = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
        int width = 0, height = 0, x = 0, y = 0;
        gtk_window_get_size(w, &width, &height);
        gtk_window_get_position(w, &x, &y);
        double scale = gtk_widget_get_scale_factor(m_window);
        if (op == "title") return gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
        if (op == "inner_size" || op == "outer_size") return Json{{"width", width * scale}, {"height", height * scale}};
        if (op == "inner_position" || op == "outer_position") return Json{{"x", x * scale}, {"y", y * scale}};
        if (op == "scale_factor") return scale;
        if (op == "is_maximized") return (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        if (op == "is_minimized") return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        if (op == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        if (op == "is_focused") return gtk_window_is_active(w) != 0;
        if (op == "is_visible") return gtk_widget_get_visible(m_window) != 0;
        if (op == "is_decorated") return gtk_window_get_decorated(w) != 0;
        if (op == "is_resizable") return gtk_window_get_resizable(w) != 0;
        if (op == "is_always_on_top") return false;
        if (op == "is_maximizable" || op == "is_minimizable" || op == "is_closable" || op == "is_enabled") return true;
        return nullptr;
    }, Json(nullptr));
}

void MainWindow::toggle_maximize() {
    post_to_loop([this] {
        if (gtk_window_is_maximized(GTK_WINDOW(m_window))) gtk_window_unmaximize(GTK_WINDOW(m_window));
        else gtk_window_maximize(GTK_WINDOW(m_window));
    });
}

int run_gtk_backend(const app_config::AppContext& context, const ShellOptions& options, ShellHooks hooks) {
    MainWindow window(context, options, std::move(hooks));
    char arg0[] = "velsor";
    char* argv[] = {arg0, nullptr};
    return window.run(1, argv);
}

}  // namespace velsor::shell
