#pragma once
// The assistant's long-term memory: the interface its users hold, and the one
// implementation on the files of memory_records.hpp. Operations run their file
// work on the calling thread; the store's lock guards only its in-memory index.

#include "ai/memory/memory_records.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai::memory {

inline constexpr size_t kIndexLimit = 500;
inline constexpr float kEvictionThreshold = 0.3f;

class MemoryStore {
public:
    virtual ~MemoryStore() = default;
    // An empty id gets a new UUID; the id is returned even when the memory was
    // evicted by this very save.
    virtual Result<std::string> save(Memory memory) = 0;
    // Memories whose lower-cased content holds the lower-cased query, by
    // importance and then newest accessed_at, at most `limit`.
    virtual Result<std::vector<Memory>> search(std::string_view query, size_t limit) = 0;
    // Every readable core memory, most important first.
    virtual Result<std::vector<Memory>> get_core_memories() = 0;
    // Nothing when the id has no index entry.
    virtual Result<std::optional<Memory>> get(std::string_view id) = 0;
    virtual Status update_importance(std::string_view id, float importance) = 0;
    virtual Status delete_memory(std::string_view id) = 0;
};

class FileMemoryStore final : public MemoryStore {
public:
    FileMemoryStore(std::filesystem::path root, MemoryIndex index) : m_root(std::move(root)), m_index(std::move(index)) {}

    Result<std::string> save(Memory memory) override;
    Result<std::vector<Memory>> search(std::string_view query, size_t limit) override;
    Result<std::vector<Memory>> get_core_memories() override;
    Result<std::optional<Memory>> get(std::string_view id) override;
    Status update_importance(std::string_view id, float importance) override;
    Status delete_memory(std::string_view id) override;

    const std::filesystem::path& root() const { return m_root; }
    size_t size() const;

private:
    void evict_locked();
    // Runs `change` on the index as the file holds it and writes it, under the
    // file's lock (util/store_lock.hpp); m_mutex is held.
    Status change_index_locked(const std::function<void()>& change);

    const std::filesystem::path m_root;
    mutable std::mutex m_mutex;
    MemoryIndex m_index;
};

// Creates the four type folders, then loads index.json or, when it is missing
// or invalid (then set aside, util/set_aside.hpp), rebuilds it from the memory
// files. Entries and files whose id or type could not safely name a file are
// left out, each with a "[memory]" line. A folder that cannot be made or read,
// or an index that cannot be written, is told on standard error and leaves the
// store as far as it can be read: saves fail then with their own errors.
Result<std::unique_ptr<FileMemoryStore>> memory_store_open(const std::filesystem::path& root);

}  // namespace velsor::ai::memory

namespace velsor::ai::memory {

// The run's one store, shared by every user through a handle of its own.
class MemoryStoreState {
public:
    explicit MemoryStoreState(std::shared_ptr<MemoryStore> store) : m_store(std::move(store)) {}
    std::shared_ptr<MemoryStore> store() const { return m_store; }

private:
    const std::shared_ptr<MemoryStore> m_store;
};

}  // namespace velsor::ai::memory
