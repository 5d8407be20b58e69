#include "shell/serve_body.hpp"

#include "shell/backend_common.hpp"

namespace velsor::shell {

IncomingBody::IncomingBody(std::function<void()> pause, std::function<void()> resume)
    : m_pause(std::move(pause)), m_resume(std::move(resume)) {}

IncomingBody::~IncomingBody() {
    for (GBytes* piece : m_waiting) g_bytes_unref(piece);
    if (m_current) g_bytes_unref(m_current);
}

void IncomingBody::add(GBytes* piece) {
    std::unique_lock lock(m_mutex);
    if (m_abandoned || m_finished) return;
    // The reader waits only on an empty queue; a wake-up per piece would cost
    // more than reading it.
    const bool was_empty = m_waiting.empty();
    m_waiting.push_back(g_bytes_ref(piece));
    m_waiting_bytes += g_bytes_get_size(piece);
    if (m_waiting_bytes > kHighWater) m_want_paused = true;
    if (was_empty) m_changed.notify_all();
    lock.unlock();
    apply_on_loop();
}

void IncomingBody::finish() {
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_changed.notify_all();
}

void IncomingBody::fail(std::string reason) {
    std::lock_guard lock(m_mutex);
    if (m_finished) return;
    m_finished = true;
    m_failure = std::move(reason);
    m_changed.notify_all();
}

void IncomingBody::detach() {
    m_detached = true;
    fail("the connection closed before the call's body had arrived");
}

void IncomingBody::apply_on_loop() {
    if (m_detached) return;
    bool want;
    {
        std::lock_guard lock(m_mutex);
        want = m_want_paused;
    }
    if (want == m_paused) return;
    m_paused = want;
    want ? m_pause() : m_resume();
}

void IncomingBody::steer(std::unique_lock<std::mutex>& lock) {
    if (!m_want_paused || m_waiting_bytes > kLowWater) return;
    m_want_paused = false;
    lock.unlock();
    post_to_loop([weak = m_self] {
        if (auto self = weak.lock()) self->apply_on_loop();
    });
    lock.lock();
}

Result<std::string_view> IncomingBody::next() {
    std::unique_lock lock(m_mutex);
    if (m_current) {
        g_bytes_unref(m_current);
        m_current = nullptr;
    }
    m_changed.wait(lock, [&] { return !m_waiting.empty() || m_finished; });
    if (m_waiting.empty()) {
        if (m_failure) return velsor::fail(*m_failure);
        return std::string_view();
    }
    m_current = m_waiting.front();
    m_waiting.pop_front();
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(m_current, &size));
    m_waiting_bytes -= size;
    steer(lock);
    // An empty piece would read as the end.
    if (size == 0) {
        lock.unlock();
        return next();
    }
    return std::string_view(data, size);
}

void IncomingBody::abandon() {
    std::unique_lock lock(m_mutex);
    m_abandoned = true;
    for (GBytes* piece : m_waiting) g_bytes_unref(piece);
    m_waiting.clear();
    m_waiting_bytes = 0;
    steer(lock);
}

json_text::TextSource IncomingBody::source(const std::shared_ptr<IncomingBody>& self) {
    m_self = self;
    // Shared by every copy of the source; the last one gone lets the rest go.
    struct Reader {
        std::shared_ptr<IncomingBody> body;
        ~Reader() { body->abandon(); }
    };
    std::shared_ptr<Reader> reader(new Reader{self});
    return [reader]() { return reader->body->next(); };
}

}  // namespace velsor::shell
