#pragma once
// Test helper: listens to a `velsor --serve` event stream (GET /events with the
// run's token) on a thread of its own and keeps every event it receives.

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velsor::test {

struct ServedEvent {
    std::string name;
    nlohmann::json payload;
};

class EventStream {
public:
    EventStream(const std::string& base_url, const std::string& token);
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // True once the stream has been answered.
    bool wait_connected(std::chrono::milliseconds timeout);
    // Waits until `done` holds for the events so far; false on time-out.
    bool wait_until(const std::function<bool(const std::vector<ServedEvent>&)>& done, std::chrono::milliseconds timeout);
    std::vector<ServedEvent> events();

private:
    void take(std::string_view bytes);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ServedEvent> m_events;
    std::string m_buffer;
    bool m_connected = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace velsor::test
