#pragma once
// A call's request body on its way in over HTTP: the server's loop adds each
// piece as it arrives and the thread that handles the call reads them in
// order, so even a body of hundreds of megabytes is held only a few pieces at
// a time. When too much waits unread, the server stops reading the socket
// until the reader has caught up.

#include "util/json_text.hpp"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velsor::shell {

class IncomingBody {
public:
    // Both run on the server's loop: stop and restart reading the request.
    IncomingBody(std::function<void()> pause, std::function<void()> resume);
    ~IncomingBody();

    // On the server's loop.
    void add(GBytes* piece);
    void finish();
    void fail(std::string reason);
    // The request is gone: pause and resume must not be called any more.
    void detach();

    // The body as a text source for the reader. Once every copy of it is gone,
    // whatever still comes is let go unread (the call was answered without it).
    json_text::TextSource source(const std::shared_ptr<IncomingBody>& self);

    // Unread bytes past which the server stops reading, and below which it reads on.
    static constexpr size_t kHighWater = 4u << 20;
    static constexpr size_t kLowWater = 1u << 20;

private:
    Result<std::string_view> next();
    void abandon();
    // With the lock held: whether the loop should now pause or resume.
    void steer(std::unique_lock<std::mutex>& lock);
    void apply_on_loop();

    std::function<void()> m_pause;
    std::function<void()> m_resume;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<GBytes*> m_waiting;
    size_t m_waiting_bytes = 0;
    GBytes* m_current = nullptr;  // the piece the reader has now
    bool m_finished = false;
    bool m_abandoned = false;
    std::optional<std::string> m_failure;
    bool m_want_paused = false;
    // Loop thread only.
    bool m_paused = false;
    bool m_detached = false;
    std::weak_ptr<IncomingBody> m_self;
};

}  // namespace velsor::shell
