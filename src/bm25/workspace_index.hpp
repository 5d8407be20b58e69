#pragma once
// The in-memory full-text index of a workspace folder: its text files cut into
// chunks of 30 lines, and for each term the chunks holding it.

#include "util/result.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velsor::bm25 {

inline constexpr size_t kMaxDepth = 8;
inline constexpr size_t kMaxFiles = 2000;
inline constexpr uintmax_t kMaxFileBytes = 524'288;
inline constexpr size_t kChunkLines = 30;

// Arrays of a megabyte and more in whole huge pages, aligned, where the system
// gives them on request. The build fills a few hundred MB of fresh memory;
// faulting that in 4 KiB at a time cost a fifth of it.
void* allocate_large(size_t bytes);
void release_large(void* data, size_t bytes);

template <typename T>
struct LargeArrayAllocator {
    using value_type = T;
    LargeArrayAllocator() = default;
    template <typename U>
    LargeArrayAllocator(const LargeArrayAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(allocate_large(n * sizeof(T))); }
    void deallocate(T* data, size_t n) { release_large(data, n * sizeof(T)); }
    friend bool operator==(const LargeArrayAllocator&, const LargeArrayAllocator&) { return true; }
};

template <typename T>
using LargeArray = std::vector<T, LargeArrayAllocator<T>>;
using IndexText = std::basic_string<char, std::char_traits<char>, LargeArrayAllocator<char>>;

struct Bm25Chunk {
    std::string_view path;     // relative to the indexed folder, "/"-separated UTF-8; in the index's paths
    std::string_view content;  // the chunk's lines joined with "\n", in one of the index's texts
    uint32_t first_line = 0;
    uint32_t line_count = 0;
    uint32_t token_count = 0;
};

struct Posting {
    uint32_t chunk = 0;
    uint32_t frequency = 0;
};

// A term's postings, in ascending chunk order, as they are stored: each the
// step from the chunk before it and a flag for a frequency above one in one
// variable-length number, then that frequency less two when flagged. Most
// steps and frequencies are small, so a posting takes two bytes or so where
// two whole numbers took eight.
class PostingList {
public:
    class iterator {
    public:
        using value_type = Posting;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const uint8_t* at, uint32_t left) : m_at(at), m_left(left) { decode(); }
        const Posting& operator*() const { return m_current; }
        const Posting* operator->() const { return &m_current; }
        iterator& operator++() {
            --m_left;
            decode();
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& other) const { return m_left == other.m_left; }

    private:
        void decode();

        const uint8_t* m_at = nullptr;
        uint32_t m_left = 0;
        Posting m_current;
    };

    PostingList() = default;
    // `run` starts with the number of postings, as a variable-length number.
    explicit PostingList(const uint8_t* run);

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    iterator begin() const { return {m_data, m_count}; }
    iterator end() const { return {}; }

private:
    const uint8_t* m_data = nullptr;
    uint32_t m_count = 0;
};

// The hash of a term in the index's tables (and the build's own per-file ones).
uint64_t term_hash(std::string_view term);

// Every term of an index with its postings. An open-addressing table over one
// buffer of term bytes, and every term's postings in one run by term id: most terms of a workspace are rare, and a table of
// separately allocated nodes or lists would cost allocations per term to build
// and a walk through memory in no cache to look one up.
class Postings {
public:
    using List = PostingList;
    using value_type = std::pair<std::string_view, List>;
    class Builder;

    class const_iterator {
    public:
        const_iterator(const Postings* owner, uint32_t id) : m_owner(owner), m_id(id) {}
        value_type operator*() const { return {m_owner->term_of(m_id), m_owner->list_of(m_id)}; }
        // The entry is kept in the iterator, so `it->second` lasts as long as `it`.
        const value_type* operator->() const {
            m_entry = **this;
            return &m_entry;
        }
        const_iterator& operator++() {
            ++m_id;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_id == other.m_id; }

    private:
        const Postings* m_owner;
        uint32_t m_id;
        mutable value_type m_entry;
    };

    Postings() : m_slots(1u << 12) {}

    size_t size() const { return m_terms.size(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, static_cast<uint32_t>(m_terms.size())}; }
    const_iterator find(std::string_view term) const;
    List at(std::string_view term) const;  // throws std::out_of_range

private:
    struct Span {
        uint32_t offset;
        uint32_t length;
    };
    // Each term's bytes follow its id and length (a Record) in m_bytes, and
    // the slot points there: a lookup reads the slot and then one place.
    struct Slot {
        uint32_t tag = 0;              // the hash's low half, where its place in the table comes from
        uint32_t record_plus_one = 0;  // 0 marks a free slot
    };
    struct Record {
        uint32_t id;
        uint32_t length;
    };

    std::string_view term_of(uint32_t id) const {
        return std::string_view(m_bytes).substr(m_terms[id].offset, m_terms[id].length);
    }
    List list_of(uint32_t id) const { return List(m_postings.data() + m_starts[id]); }
    // The slot holding `term`, or the free one where it would go.
    size_t slot_of(std::string_view term, uint64_t hash) const;
    uint32_t id_in(const Slot& slot) const;
    void grow();
    // Rebuilds the table at `slots` slots (a power of two above the number of terms).
    void rehash(size_t slots);

    LargeArray<Slot> m_slots;
    LargeArray<Span> m_terms;  // by term id
    IndexText m_bytes;  // the terms, each after its Record
    LargeArray<uint32_t> m_starts;  // by term id: where its run starts in m_postings
    LargeArray<uint8_t> m_postings;  // each term's run, as PostingList reads it
};

// Gathers the postings chunk by chunk, in chunk order, as (term id, frequency)
// pairs, and deals them out by term at the end, when every term's number of
// chunks is known.
class Postings::Builder {
public:
    // The id of `term`, new ones counting up from 0 in the order they come.
    uint32_t intern(std::string_view term) { return intern(term, term_hash(term)); }
    uint32_t intern(std::string_view term, uint64_t hash);

    // The open chunk's pair for the term `id` (at most one per term and
    // chunk), and its place among the chunk's pairs.
    uint32_t add(uint32_t id, uint32_t frequency) {
        ++m_chunk_counts[id];
        return append({id, frequency});
    }
    // The same, for a term known so far by its place in the caller's own
    // table: end_file() gives the file's pairs their terms' ids.
    uint32_t add_placed(uint32_t place) { return append({place, 1}); }
    void count_again(uint32_t place) { ++m_blocks.back()[m_chunk_start + place].frequency; }
    // The pairs added next belong to the next chunk.
    void close_chunk();
    // The pairs added since the last end_file() by add_placed(): `ids` gives
    // each place's term id.
    void end_file(std::span<const uint32_t> ids);

    // Fetching ahead the memory that intern() of a term of this hash will
    // read: its slot, then (once the slot is in) the bytes of the term there.
    void prefetch_slot(uint64_t hash) const {
        __builtin_prefetch(&m_postings.m_slots[hash & (m_postings.m_slots.size() - 1)]);
    }
    void prefetch_term(uint64_t hash) const {
        const Slot& slot = m_postings.m_slots[hash & (m_postings.m_slots.size() - 1)];
        if (slot.record_plus_one != 0) __builtin_prefetch(m_postings.m_bytes.data() + slot.record_plus_one - 1);
    }

    Postings finish();

    // The bytes the build holds so far, with what finish() will add to them.
    size_t memory_bytes() const;

private:
    struct Pair {
        uint32_t term;
        uint32_t frequency;
    };
    uint32_t append(Pair pair);

    Postings m_postings;
    LargeArray<uint32_t> m_chunk_counts;  // by term id
    // Blocks rather than one vector: no copy of everything gathered so far when it grows.
    std::vector<LargeArray<Pair>> m_blocks;
    size_t m_chunk_start = 0;  // of the open chunk's pairs in the last block
    size_t m_file_block = 0, m_file_start = 0;  // where the pairs since the last end_file() start
    LargeArray<uint32_t> m_chunk_sizes;
};

struct Bm25Index {
    std::vector<Bm25Chunk> chunks;
    Postings postings;  // each list in ascending chunk index
    double avg_chunk_len = 1.0;
    // What the chunks' contents point into: blocks holding each file's text
    // whole and the chunks that could not be a piece of it (their CRs dropped).
    std::vector<std::unique_ptr<const IndexText>> texts;
    // Each indexed file's path once, for its chunks to name; a deque keeps them in place.
    std::deque<std::string> paths;
    // How many of the files given were looked at: all of them, unless the
    // build reached its memory budget first.
    size_t indexed_files = 0;
    bool stopped_at_budget = false;
};

// The walk: the folder's own indexable files first, then its sub-folders depth
// first, down to 8 levels, at most 2,000 files. Links, dot-folders and the
// usual build and tool folders are passed over.
void collect_index_files(const std::filesystem::path& folder, size_t depth, std::vector<std::filesystem::path>& files);

// One of the 38 extensions of text and code files, compared exactly.
bool is_indexed_extension(std::string_view extension);

// Builds the index of `files` (full paths) relative to `root`, in their order;
// each is opened below `root` through no link. Files that cannot be read so,
// and those whose path or text is not UTF-8, are passed over. Once what the
// index holds (with what completing it adds) passes `budget_bytes`, no
// further file is taken: a folder of many distinct words would otherwise
// take several times the memory of its text.
Bm25Index build_index(const std::filesystem::path& root, const std::vector<std::filesystem::path>& files,
                      uint64_t budget_bytes);

}  // namespace velsor::bm25
