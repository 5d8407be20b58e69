#pragma once
// Sends a streamed answer (a local file) in chunks: the next chunk is read, off
// the loop thread, only once the previous one has been written, so memory stays
// at one chunk whatever the file's size and however slow the reader.

#include "shell/file_range_stream.hpp"

#include <libsoup/soup.h>

#include <cstdint>

namespace velsor::shell {

// Status and headers must be set already; takes over the stream.
void send_stream(SoupServerMessage* message, InputStreamRef stream, uint64_t length);

}  // namespace velsor::shell
