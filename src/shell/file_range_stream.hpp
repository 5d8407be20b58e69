#pragma once
// A GInputStream over one byte range of an open file. WebKit and the serve
// backend read it in chunks (WebKit on a worker thread), so a local file of any
// size is sent without ever being held in memory whole.

#include "util/unique_fd.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <memory>

namespace velsor::shell {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using InputStreamRef = std::unique_ptr<GInputStream, GObjectUnref>;

// Reads end after `length` bytes or at the file's end; closing the stream (or
// its last reference) closes the file.
InputStreamRef file_range_stream_new(UniqueFd file, uint64_t offset, uint64_t length);

}  // namespace velsor::shell
