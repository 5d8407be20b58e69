#pragma once
// The in-memory full-text index of a workspace folder: its text files cut into
// chunks of 30 lines, and for each term the chunks holding it.

#include "util/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velsor::bm25 {

inline constexpr size_t kMaxDepth = 8;
inline constexpr size_t kMaxFiles = 2000;
inline constexpr uintmax_t kMaxFileBytes = 524'288;
inline constexpr size_t kChunkLines = 30;

struct Bm25Chunk {
    std::string path;     // relative to the indexed folder, "/"-separated, lossy UTF-8
    std::string content;  // the chunk's lines joined with "\n"
    uint32_t first_line = 0;
    uint32_t line_count = 0;
    uint32_t token_count = 0;
};

struct Posting {
    uint32_t chunk = 0;
    uint32_t frequency = 0;
};

// Every term of an index with its postings. An open-addressing table of
// (hash, id) pairs over one buffer of term bytes: most terms of a workspace are
// rare, and a table of separately allocated nodes would cost an allocation per
// term to build and a walk through memory in no cache to look one up.
class Postings {
public:
    using List = std::vector<Posting>;
    using value_type = std::pair<std::string_view, const List&>;

    class const_iterator {
    public:
        struct Arrow {
            value_type entry;
            const value_type* operator->() const { return &entry; }
        };
        const_iterator(const Postings* owner, uint32_t id) : m_owner(owner), m_id(id) {}
        value_type operator*() const { return {m_owner->term_of(m_id), m_owner->m_lists[m_id]}; }
        Arrow operator->() const { return {**this}; }
        const_iterator& operator++() {
            ++m_id;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_id == other.m_id; }

    private:
        const Postings* m_owner;
        uint32_t m_id;
    };

    Postings() : m_slots(1u << 12) {}

    size_t size() const { return m_lists.size(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, static_cast<uint32_t>(m_lists.size())}; }
    const_iterator find(std::string_view term) const;
    const List& at(std::string_view term) const;  // throws std::out_of_range
    List& operator[](std::string_view term) { return m_lists[intern(term)]; }

    // The id of `term`, added with an empty list when new; ids count up from 0
    // in the order the terms were added.
    uint32_t intern(std::string_view term);
    List& list_of(uint32_t id) { return m_lists[id]; }

private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t id_plus_one = 0;  // 0 marks a free slot
    };
    struct Span {
        uint32_t offset;
        uint32_t length;
    };

    std::string_view term_of(uint32_t id) const {
        return std::string_view(m_bytes).substr(m_terms[id].offset, m_terms[id].length);
    }
    void grow();

    std::vector<Slot> m_slots;
    std::vector<Span> m_terms;
    std::string m_bytes;
    std::vector<List> m_lists;  // by term id
};

struct Bm25Index {
    std::vector<Bm25Chunk> chunks;
    Postings postings;  // each list in ascending chunk index
    double avg_chunk_len = 1.0;
};

// The walk: the folder's own indexable files first, then its sub-folders depth
// first, down to 8 levels, at most 2,000 files. Links, dot-folders and the
// usual build and tool folders are passed over.
void collect_index_files(const std::filesystem::path& folder, size_t depth, std::vector<std::filesystem::path>& files);

// One of the 38 extensions of text and code files, compared exactly.
bool is_indexed_extension(std::string_view extension);

// Builds the index of `files` (full paths) relative to `root`, in their order;
// files that cannot be read or are not UTF-8 are passed over.
Bm25Index build_index(const std::filesystem::path& root, const std::vector<std::filesystem::path>& files);

}  // namespace velsor::bm25
