/*
 * A GIO input stream over one stretch of an open file, from an offset for a given length. Each
 * read takes bytes at the stream's own offset and moves it on until nothing remains. The stream
 * owns the descriptor and closes it on close or, at the latest, when it is finalized.
 */
#include "shell/file_range_stream.hpp"

#include <glib/gstdio.h>

#include <cerrno>
#include <unistd.h>

namespace velsor::shell {
namespace {

// The parent instance has to come first, since GObject treats a pointer to this struct as one to
// its parent.
struct FileRangeStream {
    GInputStream parent;
    int fd;
    guint64 offset;
    guint64 remaining;
};

struct FileRangeStreamClass {
    GInputStreamClass parent_class;
};

GType file_range_stream_get_type();

#define FILE_RANGE_STREAM(object) (G_TYPE_CHECK_INSTANCE_CAST((object), file_range_stream_get_type(), FileRangeStream))

G_DEFINE_TYPE(FileRangeStream, file_range_stream, G_TYPE_INPUT_STREAM)

gssize range_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    auto* self = FILE_RANGE_STREAM(stream);
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    // Never reads past the range: with 100 bytes remaining, a request for 4096 asks for 100. At 0
    // remaining the read returns 0, which means end of stream.
    gsize wanted = static_cast<gsize>(std::min<guint64>(count, self->remaining));
    if (wanted == 0) return 0;
    for (;;) {
        ssize_t got = ::pread(self->fd, buffer, wanted, static_cast<off_t>(self->offset));
        if (got >= 0) {
            self->offset += static_cast<guint64>(got);
            // A file that shrank while being sent ends the stream early.
            self->remaining = got == 0 ? 0 : self->remaining - static_cast<guint64>(got);
            return got;
        }
        if (errno == EINTR) continue;
        // Saved at once, because the calls that build the error may change errno.
        int code = errno;
        g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "%s", g_strerror(code));
        return -1;
    }
}

gboolean range_close(GInputStream* stream, GCancellable*, GError**) {
    auto* self = FILE_RANGE_STREAM(stream);
    if (self->fd >= 0) ::close(self->fd);
    // Marks the descriptor as closed, so that finalizing after an explicit close does not close a
    // number reused since.
    self->fd = -1;
    return TRUE;
}

void range_finalize(GObject* object) {
    range_close(G_INPUT_STREAM(object), nullptr, nullptr);
    G_OBJECT_CLASS(file_range_stream_parent_class)->finalize(object);
}

void file_range_stream_class_init(FileRangeStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = range_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = range_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = range_close;
}

// GObject fills a new instance with zeros, and 0 is a valid descriptor, so "no file" has to be set
// to -1.
void file_range_stream_init(FileRangeStream* self) {
    self->fd = -1;
    self->offset = 0;
    self->remaining = 0;
}

}  // namespace

InputStreamRef file_range_stream_new(UniqueFd file, uint64_t offset, uint64_t length) {
    auto* self = FILE_RANGE_STREAM(g_object_new(file_range_stream_get_type(), nullptr));
    // release() hands over the descriptor, so from here on only the stream closes it.
    self->fd = file.release();
    self->offset = offset;
    self->remaining = length;
    return InputStreamRef(G_INPUT_STREAM(self));
}

}  // namespace velsor::shell
