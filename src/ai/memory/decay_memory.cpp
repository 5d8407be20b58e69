/*
 * Records that a tool's output was too large for the conversation, and clears old outputs from the
 * cache folder. The note is built apart from saving it, with the time passed in, so the same input
 * gives the same memory. The cleaning goes by the time of last writing alone.
 */
#include "ai/memory/decay_memory.hpp"

#include "util/data_dir.hpp"
#include "util/dir_entries.hpp"
#include "util/time_text.hpp"

#include <fmt/format.h>

#include <cstdio>

#include <unistd.h>

namespace velsor::ai::memory {

std::filesystem::path decay_cache_dir() { return data_dir() / "velsor" / "decay-cache"; }

Memory decay_memory(const std::string& summary, const std::string& tool, uint64_t size, int64_t now) {
    double kb = static_cast<double>(size) / 1024.0;
    Memory m;
    // The summary must bring its own full stop, because "Output was" follows it directly. A size
    // of 51200 bytes reads as 50KB.
    m.content = summary.empty()
                    ? fmt::format("Tool '{}' produced large output ({:.0f}KB), saved to decay cache.", tool, kb)
                    : fmt::format("Tool '{}': {} Output was {:.0f}KB, saved to decay cache.", tool, summary, kb);
    m.memory_type = MemoryType::Episodic;
    m.importance = kDecayImportance;
    m.metadata.tags = {fmt::format("decay:{}", tool), "auto-decay"};
    m.metadata.source = "auto-decay";
    m.created_at = now;
    m.accessed_at = now;
    m.access_count = 0;
    return m;
}

void save_decay_memory_task(std::string summary, std::string tool, std::shared_ptr<MemoryStore> store,
                            uint64_t size) {
    // The store is used unchecked; the chat run starts this task only when it has one.
    auto saved = store->save(decay_memory(summary, tool, size, unix_seconds_now()));
    if (!saved) std::fprintf(stderr, "[ai:decay] failed to save decay memory: %s\n", saved.error().c_str());
}

void clean_decay_cache(const std::filesystem::path& folder, std::chrono::system_clock::time_point now) {
    auto cutoff = now - kDecayCacheAge;
    for_each_dir_entry(folder, [&](int dir_fd, std::string_view name, const struct stat& st) {
        // Seconds and nanoseconds are joined and brought to the system clock's own unit, so that
        // the time can be compared with the cutoff.
        auto written = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        // Removed as a file: a sub-folder refuses, and a link goes, not its target.
        if (written < cutoff) ::unlinkat(dir_fd, std::string(name).c_str(), 0);
    });
}

void clean_decay_cache() { clean_decay_cache(decay_cache_dir(), std::chrono::system_clock::now()); }

}  // namespace velsor::ai::memory
