#include "bm25/workspace_index.hpp"

#include "bm25/tokenizer.hpp"
#include "util/file_reader.hpp"
#include "fs/fs_commands.hpp"
#include "util/dir_entries.hpp"
#include "util/text_lines.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

#include <sys/stat.h>

namespace velsor::bm25 {
namespace {

namespace fs = std::filesystem;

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

// The whole file, when it is a readable regular file of valid UTF-8.
std::optional<std::string> read_text(const fs::path& path) {
    auto text = velsor::read_whole_file(path, kMaxFileBytes);
    if (!text || !utf8::is_valid(*text)) return std::nullopt;
    return std::move(*text);
}

// Terms are short: a word at a time with a multiply-xorshift mix beats the
// general-purpose string hash, and the table only needs its bits well spread.
uint32_t term_hash(std::string_view term) { return static_cast<uint32_t>(std::hash<std::string_view>{}(term)); }

// Counts a chunk's terms and adds them to the postings. Each term's first
// occurrence in a chunk takes a place in the chunk's list and the later ones
// count there: one table lookup per term, no sort. The lists are kept in one
// run of (term, count) pairs and dealt out at the end, when every term's
// number of chunks is known, so each posting list is allocated once.
class ChunkIndexer {
public:
    // The number of terms of `content`; 0 adds nothing.
    uint32_t index(std::string_view content, uint32_t chunk) {
        lower_into(content, m_lowered);
        if (m_blocks.empty()) m_blocks.emplace_back().reserve(kBlock);
        size_t start = m_blocks.back().size();
        uint32_t tokens = 0;
        for_each_term(m_lowered, [&](std::string_view term) {
            ++tokens;
            const uint32_t id = m_postings.intern(term);
            if (id == m_terms.size()) m_terms.push_back({});
            TermState& state = m_terms[id];
            std::vector<Occurrence>* block = &m_blocks.back();
            if (state.last_chunk_plus_one == chunk + 1) {
                ++(*block)[start + state.place].frequency;
                return;
            }
            if (block->size() == block->capacity()) {
                // The chunk so far moves on with it, so that a chunk's pairs stay in one block.
                std::vector<Occurrence> next;
                next.reserve(kBlock);
                next.assign(block->begin() + static_cast<ptrdiff_t>(start), block->end());
                block->resize(start);
                block = &m_blocks.emplace_back(std::move(next));
                start = 0;
            }
            state.last_chunk_plus_one = chunk + 1;
            state.place = static_cast<uint32_t>(block->size() - start);
            ++state.chunks;
            block->push_back({id, 1});
        });
        if (tokens == 0) return 0;
        m_chunk_sizes.push_back(static_cast<uint32_t>(m_blocks.back().size() - start));
        return tokens;
    }

    Postings finish() {
        for (uint32_t id = 0; id < m_terms.size(); ++id) m_postings.list_of(id).reserve(m_terms[id].chunks);
        uint32_t chunk = 0, left = 0;
        for (auto& block : m_blocks) {
            for (const Occurrence& o : block) {
                while (left == 0) left = m_chunk_sizes[chunk++];
                m_postings.list_of(o.term).push_back({chunk - 1, o.frequency});
                --left;
            }
            block = {};
        }
        return std::move(m_postings);
    }

private:
    struct Occurrence {
        uint32_t term;
        uint32_t frequency;
    };
    struct TermState {
        uint32_t last_chunk_plus_one = 0;
        uint32_t place = 0;  // from the start of the chunk's pairs
        uint32_t chunks = 0;
    };
    static constexpr size_t kBlock = 1u << 20;

    Postings m_postings;
    std::vector<TermState> m_terms;  // by term id
    std::string m_lowered;
    // Blocks rather than one vector: no copy of everything gathered so far when it grows.
    std::vector<std::vector<Occurrence>> m_blocks;
    std::vector<uint32_t> m_chunk_sizes;
};

}  // namespace

Postings::const_iterator Postings::find(std::string_view term) const {
    const uint32_t hash = term_hash(term);
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (slot.id_plus_one == 0) return end();
        if (slot.hash == hash && term_of(slot.id_plus_one - 1) == term) return {this, slot.id_plus_one - 1};
    }
}

const Postings::List& Postings::at(std::string_view term) const {
    auto it = find(term);
    if (it == end()) throw std::out_of_range("no such term in the index");
    return it->second;
}

uint32_t Postings::intern(std::string_view term) {
    const uint32_t hash = term_hash(term);
    size_t mask = m_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = m_slots[at];
        if (slot.id_plus_one == 0) {
            if ((m_lists.size() + 1) * 2 > m_slots.size()) {
                grow();
                return intern(term);
            }
            const auto id = static_cast<uint32_t>(m_lists.size());
            slot = {hash, id + 1};
            m_terms.push_back({static_cast<uint32_t>(m_bytes.size()), static_cast<uint32_t>(term.size())});
            m_bytes.append(term);
            m_lists.emplace_back();
            return id;
        }
        if (slot.hash == hash && term_of(slot.id_plus_one - 1) == term) return slot.id_plus_one - 1;
    }
}

// The slots keep each term's hash, so growing never reads the terms again.
void Postings::grow() {
    std::vector<Slot> slots(m_slots.size() * 2);
    const size_t mask = slots.size() - 1;
    for (const Slot& slot : m_slots) {
        if (slot.id_plus_one == 0) continue;
        size_t at = slot.hash & mask;
        while (slots[at].id_plus_one != 0) at = (at + 1) & mask;
        slots[at] = slot;
    }
    m_slots = std::move(slots);
}

bool is_indexed_extension(std::string_view extension) {
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

void collect_index_files(const fs::path& folder, size_t depth, std::vector<fs::path>& files) {
    if (depth > kMaxDepth || files.size() >= kMaxFiles) return;
    std::vector<fs::path> folders;
    for_each_dir_entry(folder, [&](int, std::string_view name, const struct stat& st) {
        if (files.size() >= kMaxFiles) return;
        // What read_file refuses is never indexed, so no search hands it out.
        if (velsor::fs::is_sensitive_path(folder / name)) return;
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
    ChunkIndexer indexer;
    uint64_t total_tokens = 0;
    std::string content;
    for (const fs::path& file : files) {
        auto text = read_text(file);
        if (!text) continue;
        std::string path = utf8::lossy(file.lexically_relative(root).string());
        std::vector<std::string_view> lines = split_lines(*text);
        for (size_t first = 0; first < lines.size(); first += kChunkLines) {
            size_t count = std::min(kChunkLines, lines.size() - first);
            // Lines that stand in the file exactly as joined (no CR removed) are copied at once.
            std::string_view head = lines[first], tail = lines[first + count - 1];
            size_t span = static_cast<size_t>(tail.data() + tail.size() - head.data());
            size_t joined = count - 1;
            for (size_t i = 0; i < count; ++i) joined += lines[first + i].size();
            if (span == joined) {
                content.assign(head.data(), span);
            } else {
                content.clear();
                for (size_t i = 0; i < count; ++i) {
                    if (i) content += '\n';
                    content += lines[first + i];
                }
            }
            auto chunk = static_cast<uint32_t>(index.chunks.size());
            uint32_t tokens = indexer.index(content, chunk);
            if (tokens == 0) continue;
            total_tokens += tokens;
            index.chunks.push_back({path, std::move(content), static_cast<uint32_t>(first), static_cast<uint32_t>(count), tokens});
            content = std::string();
        }
    }
    index.postings = indexer.finish();
    if (!index.chunks.empty()) {
        index.avg_chunk_len = static_cast<double>(total_tokens) / static_cast<double>(index.chunks.size());
    }
    return index;
}

}  // namespace velsor::bm25
