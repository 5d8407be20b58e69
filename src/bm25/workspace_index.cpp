#include "bm25/workspace_index.hpp"

#include "bm25/tokenizer.hpp"
#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"
#include "util/dir_entries.hpp"
#include "util/file_reader.hpp"
#include "util/open_beneath.hpp"
#include "util/text_lines.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace velsor::bm25 {
namespace {

namespace fs = std::filesystem;

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kLargeArray = kHugePage / 2;

constexpr std::array<std::string_view, 38> kExtensions{
    "md",   "txt",  "rs",  "ts",   "tsx",  "js",      "jsx",   "py",   "java",   "go",         "rb",  "c",    "cpp",
    "h",    "css",  "scss", "html", "json", "toml",    "yaml",  "yml",  "xml",    "sh",         "bash", "zsh",  "sql",
    "graphql", "proto", "swift", "kt", "dart", "vue", "svelte", "properties", "ini", "conf", "cfg", "env"};

constexpr std::array<std::string_view, 10> kSkippedFolders{".git",   "dist",     "build",       ".next",       ".idea",
                                                           "target", ".velsor", ".vscode", "__pycache__", "node_modules"};

bool skipped_folder(std::string_view name) {
    return name.starts_with('.') || std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) != kSkippedFolders.end();
}

std::string_view extension_of(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// The whole file below the open root, when it is a readable regular file of
// valid UTF-8. Opened through no link: a folder swapped for a link since the
// walk saw it is passed over instead of read from wherever the link leads.
std::optional<std::string> read_text(int root_fd, const std::string& relative) {
    auto fd = open_beneath(root_fd, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) return std::nullopt;
    auto text = velsor::read_open_file(fd->get(), kMaxFileBytes);
    // What a passage shows is judged where search results leave for the model.
    if (!text || !utf8::is_valid(*text)) return std::nullopt;
    return std::move(*text);
}

// Terms are short and, once hash and length agree, nearly always equal: a
// word at a time inline beats a call to memcmp.
bool same_bytes(const char* a, const char* b, size_t size) {
    for (; size >= 8; a += 8, b += 8, size -= 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
    }
    for (; size > 0; ++a, ++b, --size) {
        if (*a != *b) return false;
    }
    return true;
}

constexpr size_t kBlockPairs = size_t{1} << 20;

// A file's distinct terms, each with its pair in the open chunk. Most terms
// recur within a file, and this table stays in the cache where the index's
// table of every term does not: the index's table is asked once per distinct
// term of a file instead of once per occurrence, and all at once when the file
// ends, so that its slots can be fetched from memory ahead of their turn.
class FileTerms {
public:
    FileTerms() : m_slots(1u << 10) {}

    // Counts a chunk's terms into `postings`; the number of terms, and 0 adds nothing.
    uint32_t index(std::string_view content, Postings::Builder& postings) {
        lower_into(content, m_lowered);
        uint32_t tokens = 0;
        for_each_term(m_lowered, [&](std::string_view term) {
            ++tokens;
            const uint32_t local = entry_of(term);
            Entry& entry = m_entries[local];
            if (entry.chunk_plus_one == m_chunk + 1) {
                postings.count_again(entry.place);
            } else {
                entry.chunk_plus_one = m_chunk + 1;
                entry.place = postings.add_placed(local);
            }
        });
        if (tokens == 0) return 0;
        postings.close_chunk();
        ++m_chunk;
        return tokens;
    }

    // The file's pairs, added under the terms' places in this table, get their ids in the index.
    void end_file(Postings::Builder& postings) {
        // Entry j's slot is fetched at turn j, the term its slot points at at
        // turn j + 8, and the lookup made at turn j + 12, when both are in.
        constexpr size_t kTermAt = 8, kLookupAt = 12;
        const size_t count = m_entries.size();
        m_ids.resize(count);
        for (size_t turn = 0; turn < count + kLookupAt; ++turn) {
            if (turn < count) postings.prefetch_slot(m_entries[turn].hash);
            if (turn >= kTermAt && turn - kTermAt < count) postings.prefetch_term(m_entries[turn - kTermAt].hash);
            if (turn >= kLookupAt) {
                const Entry& entry = m_entries[turn - kLookupAt];
                m_ids[turn - kLookupAt] =
                    postings.intern(std::string_view(m_bytes).substr(entry.offset, entry.length), entry.hash);
            }
        }
        postings.end_file(m_ids);
        for (const Entry& entry : m_entries) m_slots[entry.slot] = 0;
        m_entries.clear();
        m_bytes.clear();
    }

private:
    struct Entry {
        uint64_t hash;
        uint32_t offset;
        uint32_t length;
        uint32_t chunk_plus_one;
        uint32_t place;
        uint32_t slot;
    };

    uint32_t entry_of(std::string_view term) {
        const uint64_t hash = term_hash(term);
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const uint32_t held = m_slots[at];
            if (held == 0) {
                if ((m_entries.size() + 1) * 2 > m_slots.size()) {
                    grow();
                    return entry_of(term);
                }
                const auto local = static_cast<uint32_t>(m_entries.size());
                m_slots[at] = local + 1;
                const auto offset = static_cast<uint32_t>(m_bytes.size());
                m_bytes.append(term);
                m_entries.push_back({hash, offset, static_cast<uint32_t>(term.size()), 0, 0, static_cast<uint32_t>(at)});
                return local;
            }
            const Entry& entry = m_entries[held - 1];
            if (entry.hash == hash && entry.length == term.size() &&
                same_bytes(m_bytes.data() + entry.offset, term.data(), term.size())) {
                return held - 1;
            }
        }
    }

    void grow() {
        std::vector<uint32_t> slots(m_slots.size() * 2);
        const size_t mask = slots.size() - 1;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            size_t at = m_entries[i].hash & mask;
            while (slots[at] != 0) at = (at + 1) & mask;
            slots[at] = static_cast<uint32_t>(i + 1);
            m_entries[i].slot = static_cast<uint32_t>(at);
        }
        m_slots = std::move(slots);
    }

    std::vector<uint32_t> m_slots;  // an entry's index plus one; 0 marks a free slot
    std::vector<Entry> m_entries;
    std::vector<uint32_t> m_ids;  // by entry, in the index
    std::string m_bytes;  // the entries' terms
    std::string m_lowered;
    uint32_t m_chunk = 0;
};

// The chunks' contents, in large blocks kept by the index: a file's text is
// copied in whole and its chunks are pieces of it, so the build allocates no
// string per chunk and fills fresh memory in huge pages. A block never grows
// past what it was given, so no view into it moves.
class TextStore {
public:
    explicit TextStore(std::vector<std::unique_ptr<const IndexText>>& texts) : m_texts(texts) {}

    // The file's text, now in the store, with room kept after it for its
    // joined chunks (never longer than the text).
    std::string_view start(std::string_view text) {
        if (!m_block || m_block->size() + 2 * text.size() > m_block->capacity()) {
            finish();
            m_block = std::make_unique<IndexText>();
            m_block->reserve(std::max(kBlockBytes, 2 * text.size()));
        }
        m_file_start = m_block->size();
        m_block->append(text);
        return std::string_view(*m_block).substr(m_file_start);
    }

    // The current file's lines joined with "\n" (`size` bytes).
    std::string_view join(std::span<const std::string_view> lines, size_t size) {
        const size_t at = m_block->size();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) m_block->push_back('\n');
            m_block->append(lines[i]);
        }
        return std::string_view(*m_block).substr(at, size);
    }

    // Gives back what the current file took, when no chunk of it was kept.
    void drop_file() { m_block->resize(m_file_start); }

    void finish() {
        if (m_block && !m_block->empty()) m_texts.push_back(std::move(m_block));
        m_block.reset();
    }

private:
    static constexpr size_t kBlockBytes = size_t{32} << 20;

    std::vector<std::unique_ptr<const IndexText>>& m_texts;
    std::unique_ptr<IndexText> m_block;
    size_t m_file_start = 0;
};

size_t varint_size(uint64_t value) {
    size_t size = 1;
    for (; value >= 0x80; value >>= 7) ++size;
    return size;
}

size_t put_varint(uint8_t* at, uint64_t value) {
    size_t size = 0;
    for (; value >= 0x80; value >>= 7) at[size++] = static_cast<uint8_t>(value | 0x80);
    at[size++] = static_cast<uint8_t>(value);
    return size;
}

uint64_t get_varint(const uint8_t*& at) {
    uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const uint8_t byte = *at++;
        value |= uint64_t{byte & 0x7Fu} << shift;
        if (byte < 0x80) return value;
    }
}

uint64_t step_and_flag(uint32_t step, uint32_t frequency) { return uint64_t{step} << 1 | (frequency > 1 ? 1 : 0); }

}  // namespace

PostingList::PostingList(const uint8_t* run) {
    m_count = static_cast<uint32_t>(get_varint(run));
    m_data = run;
}

void PostingList::iterator::decode() {
    if (m_left == 0) return;
    const uint64_t step_flag = get_varint(m_at);
    // The first posting's step is from chunk 0, so it is the chunk itself.
    m_current.chunk += static_cast<uint32_t>(step_flag >> 1);
    m_current.frequency = (step_flag & 1) ? static_cast<uint32_t>(get_varint(m_at)) + 2 : 1;
}

// Large arrays are mapped, not taken from the heap: given back, their pages
// return to the system at once, where a freed heap block of the build's
// scratch stayed resident for as long as the index lived.
void* allocate_large(size_t bytes) {
    if (bytes < kLargeArray) return ::operator new(bytes);
    const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    // A huge page's worth more, so that a whole-page-aligned start lies inside.
    void* mapped = ::mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const size_t after = start + rounded + kHugePage - (aligned + rounded);
    if (after > 0) ::munmap(reinterpret_cast<void*>(aligned + rounded), after);
    ::madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void release_large(void* data, size_t bytes) {
    if (bytes < kLargeArray) {
        ::operator delete(data);
    } else {
        ::munmap(data, (bytes + kHugePage - 1) & ~(kHugePage - 1));
    }
}

// Terms are short: eight bytes at a time with a multiply-xorshift mix beats the
// general-purpose string hash, and the tables only need its bits well spread.
uint64_t term_hash(std::string_view term) {
    const char* p = term.data();
    size_t left = term.size();
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ left;
    auto mix = [&hash](uint64_t word) {
        hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    };
    for (; left >= 8; p += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        mix(word);
    }
    if (left > 0) {
        uint64_t word = 0;
        for (size_t i = 0; i < left; ++i) word |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        mix(word);
    }
    hash *= 0x94D049BB133111EBull;
    return hash ^ (hash >> 29);
}

size_t Postings::slot_of(std::string_view term, uint64_t hash) const {
    const auto tag = static_cast<uint32_t>(hash);
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (slot.record_plus_one == 0) return at;
        if (slot.tag != tag) continue;
        const char* record = m_bytes.data() + slot.record_plus_one - 1;
        Record held;
        std::memcpy(&held, record, sizeof held);
        if (held.length == term.size() && same_bytes(record + sizeof held, term.data(), term.size())) return at;
    }
}

uint32_t Postings::id_in(const Slot& slot) const {
    Record held;
    std::memcpy(&held, m_bytes.data() + slot.record_plus_one - 1, sizeof held);
    return held.id;
}

Postings::const_iterator Postings::find(std::string_view term) const {
    if (m_starts.empty()) return end();  // still being built
    const Slot& slot = m_slots[slot_of(term, term_hash(term))];
    return slot.record_plus_one == 0 ? end() : const_iterator{this, id_in(slot)};
}

Postings::List Postings::at(std::string_view term) const {
    auto it = find(term);
    if (it == end()) throw std::out_of_range("no such term in the index");
    return it->second;
}

// The slots keep each term's hash, so growing never reads the terms again.
void Postings::grow() { rehash(m_slots.size() * 2); }

void Postings::rehash(size_t size) {
    LargeArray<Slot> slots(size);
    const size_t mask = slots.size() - 1;
    for (const Slot& slot : m_slots) {
        if (slot.record_plus_one == 0) continue;
        size_t at = slot.tag & mask;
        while (slots[at].record_plus_one != 0) at = (at + 1) & mask;
        slots[at] = slot;
    }
    m_slots = std::move(slots);
}

uint32_t Postings::Builder::intern(std::string_view term, uint64_t hash) {
    Postings& p = m_postings;
    size_t at = p.slot_of(term, hash);
    if (p.m_slots[at].record_plus_one != 0) return p.id_in(p.m_slots[at]);
    if ((p.m_terms.size() + 1) * 2 > p.m_slots.size()) {
        p.grow();
        at = p.slot_of(term, hash);
    }
    const auto id = static_cast<uint32_t>(p.m_terms.size());
    const Record record{id, static_cast<uint32_t>(term.size())};
    const auto at_record = static_cast<uint32_t>(p.m_bytes.size());
    p.m_slots[at] = {static_cast<uint32_t>(hash), at_record + 1};
    p.m_bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
    p.m_terms.push_back({static_cast<uint32_t>(p.m_bytes.size()), record.length});
    p.m_bytes.append(term);
    m_chunk_counts.push_back(0);
    return id;
}

uint32_t Postings::Builder::append(Pair pair) {
    if (m_blocks.empty() || m_blocks.back().size() == m_blocks.back().capacity()) {
        // The open chunk's pairs move on with it, so that a chunk's pairs stay in one block.
        LargeArray<Pair> next;
        next.reserve(kBlockPairs);
        if (!m_blocks.empty()) {
            auto& full = m_blocks.back();
            next.assign(full.begin() + static_cast<ptrdiff_t>(m_chunk_start), full.end());
            full.resize(m_chunk_start);
        }
        m_blocks.push_back(std::move(next));
        m_chunk_start = 0;
    }
    auto& block = m_blocks.back();
    block.push_back(pair);
    return static_cast<uint32_t>(block.size() - 1 - m_chunk_start);
}

void Postings::Builder::end_file(std::span<const uint32_t> ids) {
    for (size_t b = m_file_block; b < m_blocks.size(); ++b) {
        auto& block = m_blocks[b];
        for (size_t i = b == m_file_block ? m_file_start : 0; i < block.size(); ++i) {
            block[i].term = ids[block[i].term];
            ++m_chunk_counts[block[i].term];
        }
    }
    m_file_block = m_blocks.empty() ? 0 : m_blocks.size() - 1;
    m_file_start = m_blocks.empty() ? 0 : m_blocks.back().size();
}

void Postings::Builder::close_chunk() {
    const size_t end = m_blocks.empty() ? 0 : m_blocks.back().size();
    m_chunk_sizes.push_back(static_cast<uint32_t>(end - m_chunk_start));
    m_chunk_start = end;
}

Postings Postings::Builder::finish() {
    Postings& p = m_postings;
    // The pairs come in chunk order; a first walk sizes each term's run, a
    // second writes it.
    const size_t terms = p.m_terms.size();
    p.m_starts.resize(terms + 1);
    LargeArray<uint32_t> last(terms, 0);
    const auto walk = [&](auto&& each) {
        uint32_t chunk = 0, left = 0;
        for (const auto& block : m_blocks) {
            for (const Pair& pair : block) {
                while (left == 0) left = m_chunk_sizes[chunk++];
                const uint32_t step = chunk - 1 - last[pair.term];
                last[pair.term] = chunk - 1;
                each(pair, step);
                --left;
            }
        }
    };
    LargeArray<uint32_t> bytes(terms);
    for (size_t id = 0; id < terms; ++id) bytes[id] = static_cast<uint32_t>(varint_size(m_chunk_counts[id]));
    walk([&](const Pair& pair, uint32_t step) {
        bytes[pair.term] += static_cast<uint32_t>(varint_size(step_and_flag(step, pair.frequency)) +
                                                  (pair.frequency > 1 ? varint_size(pair.frequency - 2) : 0));
    });
    uint64_t total = 0;
    for (size_t id = 0; id < terms; ++id) {
        p.m_starts[id] = static_cast<uint32_t>(total);
        total += bytes[id];
    }
    bytes = {};
    if (total > UINT32_MAX) throw std::length_error("the folder's index is too large");
    p.m_starts.back() = static_cast<uint32_t>(total);
    p.m_postings.resize(total);
    std::fill(last.begin(), last.end(), 0);
    // Each run begins with its number of postings; the cursor moves past it.
    LargeArray<uint32_t> cursor(terms);
    for (size_t id = 0; id < terms; ++id) {
        cursor[id] = p.m_starts[id] + put_varint(p.m_postings.data() + p.m_starts[id], m_chunk_counts[id]);
    }
    walk([&](const Pair& pair, uint32_t step) {
        uint8_t* at = p.m_postings.data() + cursor[pair.term];
        at += put_varint(at, step_and_flag(step, pair.frequency));
        if (pair.frequency > 1) at += put_varint(at, pair.frequency - 2);
        cursor[pair.term] = static_cast<uint32_t>(at - p.m_postings.data());
    });
    m_blocks.clear();
    // Built, the table no longer grows: three quarters full is as quick to ask.
    size_t slots = 1u << 12;
    while (slots * 3 < terms * 4) slots *= 2;
    if (slots < p.m_slots.size()) p.rehash(slots);
    p.m_bytes.shrink_to_fit();
    return std::move(p);
}

bool is_indexed_extension(std::string_view extension) {
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

void collect_index_files(const fs::path& folder, size_t depth, std::vector<fs::path>& files) {
    if (depth > kMaxDepth || files.size() >= kMaxFiles) return;
    std::vector<fs::path> folders;
    for_each_dir_entry(folder, [&](int, std::string_view name, const struct stat& st) {
        if (files.size() >= kMaxFiles) return;
        // What read_file refuses or asks about is never indexed, so no search hands it out.
        const fs::path entry = folder / name;
        if (velsor::fs::is_sensitive_path(entry) || velsor::fs::is_credential_path(velsor::fs::path_text(entry))) return;
        if (S_ISDIR(st.st_mode)) {
            if (!skipped_folder(name)) folders.push_back(folder / name);
        } else if (S_ISREG(st.st_mode)) {
            if (is_indexed_extension(extension_of(name)) && static_cast<uintmax_t>(st.st_size) <= kMaxFileBytes) {
                files.push_back(folder / name);
            }
        }
    });
    for (const auto& sub : folders) collect_index_files(sub, depth + 1, files);
}

Bm25Index build_index(const fs::path& root, const std::vector<fs::path>& files) {
    Bm25Index index;
    Postings::Builder postings;
    FileTerms terms;
    TextStore store(index.texts);
    uint64_t total_tokens = 0;
    const UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const fs::path& file : files) {
        std::string relative = file.lexically_relative(root).string();
        // A path with U+FFFD in place of bytes that are not UTF-8 would name
        // whatever carries that U+FFFD for real.
        if (!root_fd || !utf8::is_valid(relative)) continue;
        auto read = read_text(root_fd.get(), relative);
        if (!read) continue;
        const std::string_view text = store.start(*read);
        const size_t chunks_before = index.chunks.size();
        const std::string_view path = index.paths.emplace_back(std::move(relative));
        std::vector<std::string_view> lines = split_lines(text);
        for (size_t first = 0; first < lines.size(); first += kChunkLines) {
            size_t count = std::min(kChunkLines, lines.size() - first);
            // Lines that stand in the file exactly as joined (no CR removed) are a piece of it.
            std::string_view head = lines[first], tail = lines[first + count - 1];
            size_t span = static_cast<size_t>(tail.data() + tail.size() - head.data());
            size_t joined = count - 1;
            for (size_t i = 0; i < count; ++i) joined += lines[first + i].size();
            std::string_view content(head.data(), span);
            if (span != joined) {
                content = store.join(std::span(lines).subspan(first, count), joined);
            }
            uint32_t tokens = terms.index(content, postings);
            if (tokens == 0) continue;
            total_tokens += tokens;
            index.chunks.push_back({path, content, static_cast<uint32_t>(first), static_cast<uint32_t>(count), tokens});
        }
        terms.end_file(postings);
        if (index.chunks.size() == chunks_before) {
            store.drop_file();
            index.paths.pop_back();
        }
    }
    store.finish();
    index.postings = postings.finish();
    if (!index.chunks.empty()) {
        index.avg_chunk_len = static_cast<double>(total_tokens) / static_cast<double>(index.chunks.size());
    }
    return index;
}

}  // namespace velsor::bm25
