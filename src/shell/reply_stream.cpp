/*
 * Wraps a block of bytes in a GIO memory stream whose asynchronous reads copy at once but report
 * back through a task ranked just after GTK's redraw. reply_stream_new builds the stream, and the
 * two class overrides handle each read and its result.
 */
#include "shell/reply_stream.hpp"

#include <gdk/gdk.h>

namespace velsor::shell {
namespace {

// Just below GTK's redraw, above the idle work of the loop.
constexpr int kReadPriority = GDK_PRIORITY_REDRAW + 1;

struct ReplyStream {
    GMemoryInputStream parent;
};

struct ReplyStreamClass {
    GMemoryInputStreamClass parent_class;
};

GType reply_stream_get_type();

G_DEFINE_TYPE(ReplyStream, reply_stream, G_TYPE_MEMORY_INPUT_STREAM)

// The bytes are in memory: the read itself is immediate, only its completion waits its turn.
void read_async(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer data) {
    GTask* task = g_task_new(stream, cancellable, callback, data);
    // A larger number means a later turn in GLib, so a pending redraw goes first. The priority the
    // reader passes in is ignored.
    g_task_set_priority(task, kReadPriority);
    GError* error = nullptr;
    // Calls the parent's synchronous read; 0 means the end of the data and is returned as a normal
    // result, only a negative count is an error.
    gssize n = G_INPUT_STREAM_CLASS(reply_stream_parent_class)->read_fn(stream, buffer, count, cancellable, &error);
    if (n < 0) g_task_return_error(task, error);
    else g_task_return_int(task, n);
    g_object_unref(task);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

void reply_stream_class_init(ReplyStreamClass* klass) {
    G_INPUT_STREAM_CLASS(klass)->read_async = read_async;
    G_INPUT_STREAM_CLASS(klass)->read_finish = read_finish;
}

void reply_stream_init(ReplyStream*) {}

}  // namespace

InputStreamRef reply_stream_new(GBytes* bytes) {
    GObject* stream = static_cast<GObject*>(g_object_new(reply_stream_get_type(), nullptr));
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
    return InputStreamRef(G_INPUT_STREAM(stream));
}

}  // namespace velsor::shell
