/*
 * Keeps recent log entries in one process-wide ring that overwrites its oldest entry once full.
 * The free functions all go through a single instance, whose mutex guards the slots and both
 * indexes, so threads can add, copy and clear at once. Readers get a copy in age order and hold no
 * lock while using it.
 */
#include "util/debug_log.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <mutex>

namespace velsor {
namespace {

// A fixed ring: room for every entry is there from the start, so adding an
// entry never allocates a slot.
class DebugLog {
public:
    void push(DebugLogEntry entry) {
        std::lock_guard lock(m_mutex);
        // The slot after the newest entry, which in a full ring is the oldest one: with m_first 3
        // and m_count 500, (3 + 500) % 500 is 3, so slot 3 is overwritten and m_first moves on to
        // 4.
        size_t slot = (m_first + m_count) % kDebugLogCapacity;
        m_entries[slot] = std::move(entry);
        if (m_count < kDebugLogCapacity) {
            ++m_count;
        } else {
            m_first = (m_first + 1) % kDebugLogCapacity;
        }
    }

    std::vector<DebugLogEntry> copy() const {
        std::lock_guard lock(m_mutex);
        std::vector<DebugLogEntry> out;
        out.reserve(m_count);
        for (size_t i = 0; i < m_count; ++i) out.push_back(m_entries[(m_first + i) % kDebugLogCapacity]);
        return out;
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        // Resetting the indexes alone would leave the old strings held in their slots.
        for (size_t i = 0; i < m_count; ++i) m_entries[(m_first + i) % kDebugLogCapacity] = {};
        m_first = 0;
        m_count = 0;
    }

private:
    mutable std::mutex m_mutex;
    std::array<DebugLogEntry, kDebugLogCapacity> m_entries;
    size_t m_first = 0;
    size_t m_count = 0;
};

DebugLog& the_log() {
    static DebugLog log;  // created once, on first use, whichever thread asks first
    return log;
}

}  // namespace

std::string debug_log_timestamp(int64_t unix_milliseconds) {
    int64_t ms_of_day = unix_milliseconds % 86'400'000;
    // The remainder takes the sign of the dividend, so a time before 1970 comes out negative: -1
    // becomes 86399999 and prints as 23:59:59.999.
    if (ms_of_day < 0) ms_of_day += 86'400'000;
    int64_t seconds = ms_of_day / 1000;
    return fmt::format("{:02}:{:02}:{:02}.{:03}", seconds / 3600, seconds / 60 % 60, seconds % 60, ms_of_day % 1000);
}

void push_debug_log(std::string level, std::string module, std::string message) {
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    the_log().push({debug_log_timestamp(now), std::move(level), std::move(module), std::move(message)});
}

std::vector<DebugLogEntry> debug_log_entries() { return the_log().copy(); }

void clear_debug_log() { the_log().clear(); }

}  // namespace velsor
