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

// The terms met so far, each with its postings, while the index is built. An
// open-addressing table of (hash, id) pairs over one buffer of term bytes:
// most terms of a workspace are rare, and a lookup of a rare term in a table
// of separately allocated nodes is a walk through memory not in any cache.
class TermTable {
public:
    TermTable() : m_slots(1u << 16) {}

    std::vector<Posting>& postings_of(std::string_view term) {
        const size_t hash = std::hash<std::string_view>{}(term);
        const auto tag = static_cast<uint32_t>(hash >> 32) | 1u;  // 0 marks a free slot
        size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = m_slots[at];
            if (slot.tag == 0) {
                if ((m_terms.size() + 1) * 2 > m_slots.size()) {
                    grow();
                    return postings_of(term);
                }
                slot = {tag, static_cast<uint32_t>(m_terms.size())};
                m_terms.push_back({static_cast<uint32_t>(m_bytes.size()), static_cast<uint32_t>(term.size())});
                m_bytes.append(term);
                return m_postings.emplace_back();
            }
            if (slot.tag == tag && term_of(slot.id) == term) return m_postings[slot.id];
        }
    }

    // Hands every term with its postings to the index's map.
    void move_into(Postings& postings) {
        postings.reserve(m_terms.size());
        for (uint32_t id = 0; id < m_terms.size(); ++id) {
            postings.emplace(std::string(term_of(id)), std::move(m_postings[id]));
        }
    }

private:
    struct Slot {
        uint32_t tag = 0;
        uint32_t id = 0;
    };
    struct Span {
        uint32_t offset;
        uint32_t length;
    };

    std::string_view term_of(uint32_t id) const {
        return std::string_view(m_bytes).substr(m_terms[id].offset, m_terms[id].length);
    }

    void grow() {
        std::vector<Slot> slots(m_slots.size() * 2);
        const size_t mask = slots.size() - 1;
        for (uint32_t id = 0; id < m_terms.size(); ++id) {
            const size_t hash = std::hash<std::string_view>{}(term_of(id));
            size_t at = hash & mask;
            while (slots[at].tag != 0) at = (at + 1) & mask;
            slots[at] = {static_cast<uint32_t>(hash >> 32) | 1u, id};
        }
        m_slots = std::move(slots);
    }

    std::vector<Slot> m_slots;
    std::vector<Span> m_terms;
    std::string m_bytes;
    std::vector<std::vector<Posting>> m_postings;  // by term id
};

// Counts a chunk's terms and adds them to the postings. The terms are sorted
// rather than counted in a map: no allocation per term, and equal terms meet.
class ChunkIndexer {
public:
    // The number of terms of `content`; 0 adds nothing.
    uint32_t index(std::string_view content, uint32_t chunk) {
        lower_into(content, m_lowered);
        m_terms.clear();
        for_each_term(m_lowered, [&](std::string_view term) { m_terms.push_back(term); });
        std::sort(m_terms.begin(), m_terms.end());
        for (size_t i = 0; i < m_terms.size();) {
            size_t j = i + 1;
            while (j < m_terms.size() && m_terms[j] == m_terms[i]) ++j;
            m_table.postings_of(m_terms[i]).push_back({chunk, static_cast<uint32_t>(j - i)});
            i = j;
        }
        return static_cast<uint32_t>(m_terms.size());
    }

    void move_into(Postings& postings) { m_table.move_into(postings); }

private:
    TermTable m_table;
    std::string m_lowered;
    std::vector<std::string_view> m_terms;
};

}  // namespace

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
    indexer.move_into(index.postings);
    if (!index.chunks.empty()) {
        index.avg_chunk_len = static_cast<double>(total_tokens) / static_cast<double>(index.chunks.size());
    }
    return index;
}

}  // namespace velsor::bm25
