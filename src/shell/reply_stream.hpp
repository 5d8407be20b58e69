#pragma once
// The body of a large reply on the window's own scheme. WebKit reads a reply
// in small pieces, each read completing in a turn of the GTK loop at default
// priority; chained back to back, these turns keep GTK from drawing a frame
// until the whole reply has gone over, so a page showing the start of a long
// document could not paint it before the end arrived. This stream's reads
// complete below the redraw priority, so frames go on during the transfer.

#include "shell/file_range_stream.hpp"

#include <gio/gio.h>

namespace velsor::shell {

// Takes a reference to `bytes`.
InputStreamRef reply_stream_new(GBytes* bytes);

}  // namespace velsor::shell
