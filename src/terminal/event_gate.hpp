#pragma once
// The terminals' way to the page. Sessions emit through the gate; the exit
// step closes it, after which no session sends anything, even a late one.

#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace velsor::terminal {

class EventGate {
public:
    // `payload` is the event's JSON object; `data`, when given, is added to it
    // as its last key "data" (raw bytes, numbers 0 to 255 for the page).
    // `delivered` runs once the page has taken the event, or once it never will.
    using Emit = std::function<void(const std::string& event, std::string payload, std::optional<std::string_view> data,
                                    std::function<void()> delivered)>;

    // The first outlet sticks; none is taken once the gate is closed.
    void attach(Emit emit) {
        std::unique_lock lock(m_mutex);
        if (!m_closed && !m_emit) m_emit = std::move(emit);
    }
    // False when closed or never attached; `delivered` is then dropped unrun.
    bool emit(const std::string& event, std::string payload, std::optional<std::string_view> data,
              std::function<void()> delivered) {
        std::shared_lock lock(m_mutex);
        if (m_closed || !m_emit) return false;
        m_emit(event, std::move(payload), data, std::move(delivered));
        return true;
    }
    // Waits for emits in flight; afterwards the outlet is never called again.
    void close() {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        m_emit = nullptr;
    }
    bool closed() const {
        std::shared_lock lock(m_mutex);
        return m_closed;
    }

private:
    mutable std::shared_mutex m_mutex;
    bool m_closed = false;
    Emit m_emit;
};

}  // namespace velsor::terminal
