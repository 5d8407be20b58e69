// A bare WebKitGTK window showing one small page: the baseline the program's
// start-up is measured against. Prints the page's navigation start and its
// first paint as Unix times in milliseconds and exits. Built and run by
// bare_window.mjs.
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char* PAGE =
    "<!DOCTYPE html><html><body><h1>Hello</h1><p>A small page.</p><script>"
    "new PerformanceObserver((list) => {"
    "  for (const entry of list.getEntries()) if (entry.name === 'first-contentful-paint')"
    "    window.webkit.messageHandlers.paint.postMessage(performance.timeOrigin + ' ' + (performance.timeOrigin + entry.startTime));"
    "}).observe({ type: 'paint', buffered: true });"
    "</script></body></html>";

static void on_paint(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_string(value);
    printf("%s\n", text);
    fflush(stdout);
    g_free(text);
    gtk_main_quit();
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    g_signal_connect(scripts, "script-message-received::paint", G_CALLBACK(on_paint), NULL);
    webkit_user_content_manager_register_script_message_handler(scripts, "paint");
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(scripts);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, "http://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
