#pragma once
// Work that other threads hand to the loop thread (the GTK thread) and wait
// for. Once the loop has ended nothing runs there any more, so waiting callers
// are released with their "cancelled" answer instead of waiting for ever and
// holding up the exit.

#include "shell/backend_common.hpp"

#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace velsor::shell {

class LoopCalls {
public:
    // Runs `work` on the loop thread (inline when called there) and gives its
    // value, or `cancelled` once stop() has been called.
    template <typename T, typename F>
    T run(F&& work, T cancelled);
    // On the loop thread, after the loop has ended.
    void stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
};

template <typename T, typename F>
T LoopCalls::run(F&& work, T cancelled) {
    if (g_main_context_is_owner(g_main_context_default())) return work();
    struct Call {
        std::optional<T> value;
    };
    auto call = std::make_shared<Call>();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return cancelled;
    }
    // The work refers to the caller's arguments: it runs only while the caller
    // still waits, which stop() (on the same loop thread) ends.
    post_to_loop([this, call, &work] {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped) return;
        }
        T value = work();
        std::lock_guard lock(m_mutex);
        call->value = std::move(value);
        m_changed.notify_all();
    });
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return call->value.has_value() || m_stopped; });
    return call->value ? std::move(*call->value) : cancelled;
}

inline void LoopCalls::stop() {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_changed.notify_all();
}

}  // namespace velsor::shell
