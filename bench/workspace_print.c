// WebKitGTK's own print of an HTML file to PDF: the anchor the program's PDF
// export is measured against. Loads the file in a bare window, prints it to a
// PDF file through GTK's "Print to File" printer and prints one line:
//   load <ms> print <ms>
// The print starts once the page's fonts and pictures are ready, not at the
// end of the load alone, and with every picture's box made again once all have
// loaded or failed: a picture that failed (a remote one, offline) now and then
// kept a box of nothing on screen, which the print drew a page wide, instead
// of its alt text, so the same file printed at 16, 19 or 41 pages from run to
// run. The benchmark still prints the count beside each figure.
// Built and run by workspace_export.mjs:  workspace_print <page.html> <out.pdf>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static gint64 started_at;
static gint64 loaded_at;
static const char* output_path;

static void on_print_failed(WebKitPrintOperation*, GError* error, gpointer) {
    fprintf(stderr, "print failed: %s\n", error->message);
    exit(1);
}

static void on_print_finished(WebKitPrintOperation*, gpointer) {
    gint64 now = g_get_monotonic_time();
    printf("load %.0f print %.0f\n", (loaded_at - started_at) / 1000.0, (now - loaded_at) / 1000.0);
    fflush(stdout);
    gtk_main_quit();
}

static void print_page(WebKitWebView* view) {
    loaded_at = g_get_monotonic_time();
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    char* uri = g_filename_to_uri(output_path, NULL, NULL);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    GtkPageSetup* page = gtk_page_setup_new();
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(page, a4);
    gtk_paper_size_free(a4);
    WebKitPrintOperation* print = webkit_print_operation_new(view);
    webkit_print_operation_set_print_settings(print, settings);
    webkit_print_operation_set_page_setup(print, page);
    g_signal_connect(print, "failed", G_CALLBACK(on_print_failed), NULL);
    g_signal_connect(print, "finished", G_CALLBACK(on_print_finished), NULL);
    webkit_print_operation_print(print);
    g_object_unref(settings);
    g_object_unref(page);
}

static void on_ready(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = NULL;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        fprintf(stderr, "page not ready: %s\n", error->message);
        exit(1);
    }
    g_object_unref(value);
    print_page(WEBKIT_WEB_VIEW(view));
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    static const char ready[] =
        "await document.fonts.ready;"
        "await Promise.all(Array.from(document.images, (image) => image.decode().catch(() => null)));"
        "const shown = Array.from(document.images, (image) => image.style.display);"
        "for (const image of document.images) image.style.display = 'none';"
        "document.body.offsetHeight;"
        "Array.from(document.images).forEach((image, i) => (image.style.display = shown[i]));"
        "return document.body.scrollHeight;";
    webkit_web_view_call_async_javascript_function(view, ready, -1, NULL, NULL, NULL, NULL, on_ready, NULL);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 3) {
        fprintf(stderr, "usage: %s page.html out.pdf\n", argv[0]);
        return 2;
    }
    output_path = argv[2];
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    char* uri = g_filename_to_uri(argv[1], NULL, NULL);
    started_at = g_get_monotonic_time();
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
