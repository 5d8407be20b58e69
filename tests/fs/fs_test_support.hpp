/*
 * Gives a test a scratch folder that lasts as long as its TempDir, with helpers that write files
 * there and read bytes and mode bits back, so checks look at the disk itself.
 */
#pragma once
// Real temporary folders for the file workspace tests.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace velsor::fs::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velsor-fs-XXXXXX").native();
        m_path = ::mkdtemp(pattern.data());
        // Links in the temporary path are resolved here, because tests compare this path with
        // resolved ones.
        m_path = std::filesystem::canonical(m_path);
    }
    ~TempDir() {
        std::error_code ignored;
        // A test may take away the folder's write permission, which would make the removal fail.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return (m_path / relative).native(); }

private:
    std::filesystem::path m_path;
};

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline mode_t mode_of(const std::filesystem::path& path) {
    struct stat st;
    ::stat(path.c_str(), &st);
    // Drops the file type bits: 0100640 becomes 0640.
    return st.st_mode & 07777;
}

}  // namespace velsor::fs::testing
