#pragma once
// Real git in throw-away folders: a private HOME with a fixed identity, so no
// configuration of the machine or the user leaks into a test.

#include "support/scoped_env.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

namespace velsor::test {

inline std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Runs a /bin/sh command line in `cwd`; its standard output, and whether it succeeded.
inline std::string sh(const std::string& cwd, const std::string& command, bool* ok = nullptr) {
    std::string line = "cd " + shell_quote(cwd) + " && { " + command + " ; } 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        int status = ::pclose(pipe);
        if (ok) *ok = status == 0;
    }
    return out;
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Whether a live (not zombie) process of process group `group` is left, after
// a short grace for the kernel to finish the kill.
inline bool group_alive(pid_t group) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        bool alive = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            auto close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            std::string state;
            long parent = 0, pgrp = 0;
            rest >> state >> parent >> pgrp;
            if (pgrp == group && state != "Z" && state != "X") alive = true;
        }
        if (!alive) return false;
        ::usleep(50000);
    }
    return true;
}

// The identity and defaults every test repository gets, in the HOME it uses.
inline void write_git_home(const std::string& home) {
    write_file(std::filesystem::path(home) / ".gitconfig",
               "[user]\n\tname = Test User\n\temail = test@example.com\n"
               "[init]\n\tdefaultBranch = main\n"
               "[advice]\n\tdetachedHead = false\n");
}

class GitTest : public ::testing::Test {
protected:
    GitTest()
        : m_env({{"HOME", home.path()},
                 {"USERPROFILE", std::nullopt},
                 {"GIT_CONFIG_NOSYSTEM", "1"},
                 {"GIT_CONFIG_GLOBAL", home.path() + "/.gitconfig"}}) {
        write_git_home(home.path());
    }
    std::string repo_path() const { return work.path(); }
    std::string git(const std::string& args, const std::string& cwd = {}) {
        bool ok = false;
        auto out = sh(cwd.empty() ? work.path() : cwd, "git " + args, &ok);
        EXPECT_TRUE(ok) << "git " << args << ": " << out;
        return out;
    }
    // A repository in `work` with one commit of "base.md".
    void make_repo_with_commit() {
        git("init -q");
        write_file(std::filesystem::path(work.path()) / "base.md", "base\n");
        git("add base.md && git commit -qm base");
    }
    // Then credential files committed with all else there (each secret holds
    // "secret-"), deploy/.netrc removed by a later commit, and .env changed
    // in the work tree since.
    void commit_credentials() {
        const std::filesystem::path root = work.path();
        write_file(root / ".git-credentials", "https://u:secret-git@h\n");
        write_file(root / ".pgpass", "db:5432:*:u:secret-pg\n");
        write_file(root / "id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret-key\n");
        write_file(root / ".env", "API=secret-env-1\n");
        write_file(root / "deploy" / ".netrc", "machine h password secret-netrc\n");
        git("add -A && git commit -qm credentials");
        git("rm -q deploy/.netrc && git commit -qm 'no netrc'");
        write_file(root / ".env", "API=secret-env-2\n");
    }

    TempDir home;
    TempDir work;

private:
    ScopedEnv m_env;
};

}  // namespace velsor::test
