/*
 * Reads a server-sent event stream on a background thread and turns its bytes into named events
 * with JSON payloads. The curl write callback hands each chunk to take(), which cuts complete
 * frames out of m_buffer and wakes the waiting test threads. m_mutex guards the buffer, the events
 * and the connected flag; m_stop is atomic because the progress callback reads it without the
 * lock.
 */
#include "support/event_stream.hpp"

#include <curl/curl.h>

namespace velsor::test {

EventStream::EventStream(const std::string& base_url, const std::string& token) {
    // The url and header are captured by value because the thread outlives the constructor's
    // arguments.
    m_thread = std::thread([this, url = base_url + "/events", header = "Authorization: Bearer " + token] {
        CURL* curl = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, header.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* self) -> size_t {
            static_cast<EventStream*>(self)->take(std::string_view(data, size * count));
            return size * count;
        });
        // The progress callback runs only with NOPROGRESS off. curl calls it about once a second
        // even on an idle stream, so a set m_stop ends the transfer and lets the destructor's join
        // return.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
            return static_cast<EventStream*>(self)->m_stop.load() ? 1 : 0;
        });
        curl_easy_perform(curl);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    });
}

EventStream::~EventStream() {
    m_stop = true;
    m_thread.join();
}

void EventStream::take(std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    m_connected = true;
    m_buffer.append(bytes);
    // A chunk may end in mid-frame: "event: a\ndata: 1\n\nev" yields one event and leaves "ev" for
    // the next call.
    for (size_t end; (end = m_buffer.find("\n\n")) != std::string::npos;) {
        std::string frame = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 2);
        ServedEvent event;
        std::string data;
        size_t start = 0;
        while (start <= frame.size()) {
            size_t lf = frame.find('\n', start);
            std::string line = frame.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
            if (line.starts_with("event: ")) event.name = line.substr(7);
            else if (line.starts_with("data: ")) data += line.substr(6);
            if (lf == std::string::npos) break;
            start = lf + 1;
        }
        if (event.name.empty()) continue;
        event.payload = nlohmann::json::parse(data, nullptr, false);
        m_events.push_back(std::move(event));
    }
    // Notified even when no frame was completed, since wait_connected() waits for the first bytes
    // alone.
    m_changed.notify_all();
}

bool EventStream::wait_connected(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_connected; });
}

bool EventStream::wait_until(const std::function<bool(const std::vector<ServedEvent>&)>& done,
                             std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // `done` runs with m_mutex held, so it must not call events(), which would lock it again.
    return m_changed.wait_for(lock, timeout, [&] { return done(m_events); });
}

std::vector<ServedEvent> EventStream::events() {
    std::lock_guard lock(m_mutex);
    return m_events;
}

}  // namespace velsor::test
