/*
 * Lets the memory tests plant files, run the code under test on them and compare the bytes left
 * behind, with reading and writing both in binary mode so that nothing is translated on the way.
 */
#pragma once
// Small fixtures shared by the memory tests.

#include "ai/memory/memory_records.hpp"
#include "support/serve_process.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>


namespace velsor::ai::memory::test {

// Gives an empty string for a file that cannot be opened.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A fresh folder removed at the end of the test.
class ScratchDir {
public:
    std::filesystem::path path() const { return m_dir.path(); }

private:
    velsor::test::TempDir m_dir;
};

// Both timestamps take the one accessed_at value. With an empty id, the store picks one on saving.
inline Memory make_memory(std::string id, MemoryType type, float importance, std::string content = "note",
                          int64_t accessed_at = 100) {
    Memory m;
    m.id = std::move(id);
    m.content = std::move(content);
    m.memory_type = type;
    m.importance = importance;
    m.metadata.source = "ai_assistant";
    m.created_at = accessed_at;
    m.accessed_at = accessed_at;
    return m;
}

}  // namespace velsor::ai::memory::test
