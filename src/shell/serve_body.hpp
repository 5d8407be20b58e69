#pragma once
// A call's request body on its way in over HTTP. The server's loop keeps each
// piece as it arrives, and the call is routed only once the body is whole: a
// body that stops halfway then holds up nothing but its own call, never the
// lane it would run in. A body that stays silent too long is given up.

#include "util/json_text.hpp"

#include <glib.h>

#include <chrono>
#include <memory>
#include <vector>

namespace velsor::shell {

class ReceivedBody {
public:
    ReceivedBody() : m_last_piece(std::chrono::steady_clock::now()) {}
    ~ReceivedBody();
    ReceivedBody(const ReceivedBody&) = delete;
    ReceivedBody& operator=(const ReceivedBody&) = delete;

    // On the server's loop, while the body arrives.
    void add(GBytes* piece);
    // Whether nothing has arrived for `limit`.
    bool idle_for(std::chrono::steady_clock::duration limit) const;

    // The whole body as a text source, to be read once on any thread; each
    // piece is let go once the reader has moved past it.
    static json_text::TextSource source(std::shared_ptr<ReceivedBody> self);

    // Longest silence inside a body: a page on the same machine sends its
    // body at once, so this only ends a sender that has stopped. Below the
    // connection's own idle bound (serve_listener.hpp), so that the sender is
    // told why before the connection is dropped.
    static constexpr std::chrono::seconds kIdleLimit{20};

private:
    std::vector<GBytes*> m_pieces;
    size_t m_next = 0;  // the reader's place
    std::chrono::steady_clock::time_point m_last_piece;
};

}  // namespace velsor::shell
