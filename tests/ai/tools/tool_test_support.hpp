#pragma once
// A real workspace folder for the file tools' tests.

#include "ai/tools/user_confirmation.hpp"
#include "fs/fs_test_support.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velsor::ai::tools::testing {

using fs::testing::read_bytes;
using fs::testing::TempDir;
using fs::testing::write_bytes;
using nlohmann::json;

struct Workspace {
    TempDir dir;
    std::string cwd() const { return dir.path().native(); }
    std::string at(const std::string& relative) const { return dir / relative; }
    void put(const std::string& relative, const std::string& bytes) const { write_bytes(dir.path() / relative, bytes); }
    std::string get(const std::string& relative) const { return read_bytes(dir.path() / relative); }
};

// Answers every question the same and keeps what each showed.
struct Asker {
    ShellAnswer answer;
    std::vector<std::string> asked;
    AskUser callback() {
        return [this](const std::string& shown) {
            asked.push_back(shown);
            return answer;
        };
    }
};

}  // namespace velsor::ai::tools::testing
