#pragma once
// Small fixtures shared by the memory tests.

#include "ai/memory/memory_records.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

namespace velsor::memory::test {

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
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velsor-mem-test-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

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

}  // namespace velsor::memory::test
