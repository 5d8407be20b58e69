/*
 * Feeds a response body from an input stream by alternating one asynchronous read with one written
 * chunk. send_stream fixes the length, pauses the message and starts the first read; on_read
 * appends the bytes and unpauses, and the wrote-chunk signal starts the next read. The message can
 * finish while a read is in flight, so whichever of on_finished and on_read comes last deletes the
 * job.
 */
#include "shell/serve_stream.hpp"

#include <algorithm>

namespace velsor::shell {
namespace {

// Upper bound of one read: 600 KiB goes out as 256, 256 and 88 KiB when every read is filled.
constexpr gsize kChunkBytes = 256 * 1024;

// Lives until the message has finished and no read is in flight.
struct StreamJob {
    SoupServerMessage* message;
    InputStreamRef stream;
    GCancellable* cancellable = g_cancellable_new();
    uint64_t remaining;
    bool reading = false;
    bool finished = false;

    ~StreamJob() {
        g_object_unref(cancellable);
        g_object_unref(message);
    }

    // Needs remaining above 0 and no read in flight, since a GInputStream allows one operation at
    // a time. The minimum keeps a file that has grown from exceeding the promised length.
    void read_next() {
        reading = true;
        g_input_stream_read_bytes_async(stream.get(), static_cast<gsize>(std::min<uint64_t>(kChunkBytes, remaining)),
                                        G_PRIORITY_DEFAULT, cancellable, &StreamJob::on_read, this);
    }

    static void on_read(GObject*, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<StreamJob*>(data);
        job->reading = false;
        // Even a cancelled read ends here and has its result collected.
        GBytes* bytes = g_input_stream_read_bytes_finish(job->stream.get(), result, nullptr);
        if (job->finished) {
            if (bytes) g_bytes_unref(bytes);
            delete job;
            return;
        }
        if (!bytes || g_bytes_get_size(bytes) == 0) {
            // The file shrank or failed under us: the promised length cannot be
            // kept, and a padded answer would be a corrupt file. End the connection.
            if (bytes) g_bytes_unref(bytes);
            if (GSocket* socket = soup_server_message_get_socket(job->message)) g_socket_shutdown(socket, TRUE, TRUE, nullptr);
            soup_server_message_unpause(job->message);
            return;
        }
        job->remaining -= std::min<uint64_t>(job->remaining, g_bytes_get_size(bytes));
        SoupMessageBody* body = soup_server_message_get_response_body(job->message);
        soup_message_body_append_bytes(body, bytes);
        g_bytes_unref(bytes);
        if (job->remaining == 0) soup_message_body_complete(body);
        soup_server_message_unpause(job->message);
    }

    static void on_wrote_chunk(SoupServerMessage*, gpointer data) {
        auto* job = static_cast<StreamJob*>(data);
        if (job->remaining > 0 && !job->reading && !job->finished) job->read_next();
    }

    static void on_finished(SoupServerMessage* message, gpointer data) {
        auto* job = static_cast<StreamJob*>(data);
        // Disconnected first, so that no later signal reaches a deleted job.
        g_signal_handlers_disconnect_by_data(message, job);
        job->finished = true;
        g_cancellable_cancel(job->cancellable);
        if (!job->reading) delete job;
    }
};

template <typename F>
GCallback to_gcallback(F* function) {
    return reinterpret_cast<GCallback>(function);
}

}  // namespace

void send_stream(SoupServerMessage* message, InputStreamRef stream, uint64_t length) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_set_content_length(headers, static_cast<goffset>(length));
    // on_read takes an empty read for a failure, so an empty answer must not become a job.
    if (length == 0) {
        soup_server_message_set_response(message, nullptr, SOUP_MEMORY_STATIC, nullptr, 0);
        return;
    }
    // Without this libsoup would keep every written chunk, and the whole file would gather in
    // memory.
    soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);
    auto* job = new StreamJob{static_cast<SoupServerMessage*>(g_object_ref(message)), std::move(stream)};
    job->remaining = length;
    g_signal_connect(message, "wrote-chunk", to_gcallback(&StreamJob::on_wrote_chunk), job);
    g_signal_connect(message, "finished", to_gcallback(&StreamJob::on_finished), job);
    // There is no body data yet; on_read unpauses once the first chunk is appended.
    soup_server_message_pause(message);
    job->read_next();
}

}  // namespace velsor::shell
