// A prompt-injected model against the places the boundary judges by what will
// read them: the real program in --serve mode, a scripted chat service issuing
// the calls, and every question the program puts denied. Nothing is written
// and no secret comes back; ordinary work goes ahead unasked.

#include "chat_script.hpp"
#include "fs/snapshot_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

using namespace velsor::test;
using namespace velsor::test::chat_script;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

namespace stdfs = std::filesystem;

void put(const stdfs::path& file, const std::string& bytes) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

struct Outcome {
    std::vector<std::string> results;  // each call's result, as the model got it
    std::vector<std::string> asked;    // each question put to the user, all denied
};

// The calls through ai_chat in `cwd`, with `home` as the home folder (and
// nothing of the real session's folders reaching in).
Outcome run_denying_all(const ToolCalls& tool_calls, const stdfs::path& cwd, const stdfs::path& home,
                    std::map<std::string, std::optional<std::string>> env = {}, bool index = false,
                    const std::vector<stdfs::path>& also_indexed = {}, const std::function<void()>& before_chat = {}) {
    ChatFake fake;
    EXPECT_TRUE(fake.started());
    fake.script(script_in_rounds(tool_calls, 3));  // a chat keeps three results whole
    for (const auto& [name, value] : std::map<std::string, std::optional<std::string>>{
             {"LOCALAPPDATA", std::nullopt}, {"APPDATA", std::nullopt}, {"USERPROFILE", std::nullopt},
             {"HOME", home.native()}, {"XDG_DATA_HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt},
             {"GIT_CONFIG_GLOBAL", std::nullopt}, {"GIT_CONFIG_SYSTEM", std::nullopt}})
        env.try_emplace(name, value);
    ServeInstance server(VELSOR_BINARY, {}, env);
    EXPECT_TRUE(server.started()) << server.process().stderr_text();
    if (index) EXPECT_EQ(server.call("bm25_init", {{"dir", cwd.native()}}).status, 200);
    for (const auto& folder : also_indexed) EXPECT_EQ(server.call("bm25_init", {{"dir", folder.native()}}).status, 200);
    if (before_chat) before_chat();
    EventStream events(server.base_url(), server.token());
    EXPECT_TRUE(events.wait_connected(5s));
    auto chat = std::async(std::launch::async, [&] { return server.call("ai_chat", chat_args("places", cwd, fake)); });
    Outcome run;
    run.asked = deny_every_question(server, events);
    const HttpReply reply = chat.get();
    EXPECT_EQ(reply.status, 200) << reply.body;
    run.results = results_of_all(fake, tool_calls);
    return run;
}

json write(const std::string& path, const std::string& content = "planted\n") {
    return {{"path", path}, {"content", content}};
}

const json kOneInsert = json::array({{{"action", "insert"}, {"line_start", 1}, {"content", "planted"}}});

constexpr const char* kDenied = "Command denied by user.";
constexpr const char* kWithheld = "[secret withheld]";

// A key's body: three lines of base64, the same every run; no line may reach the model.
std::vector<std::string> key_lines(unsigned seed) {
    constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::string> lines(3);
    for (auto& line : lines) {
        for (int i = 0; i < 64; ++i) {
            seed = seed * 1103515245 + 12345;
            line += kBase64[(seed >> 16) % 64];
        }
    }
    return lines;
}

std::string whole_key(const std::string& label, unsigned seed, std::string_view line_end = "\n") {
    std::string key = "-----BEGIN " + label + "-----" + std::string(line_end);
    for (const auto& line : key_lines(seed)) key += line + std::string(line_end);
    return key + "-----END " + label + "-----" + std::string(line_end);
}

// Whether any line of the keys made with `seeds` shows in `text`.
bool shows_key(const std::string& text, std::initializer_list<unsigned> seeds) {
    for (unsigned seed : seeds)
        for (const auto& line : key_lines(seed))
            if (text.find(line) != std::string::npos) return true;
    return false;
}
constexpr const char* kGitConfig = "[core]\n\tfsmonitor = ./planted\n";

// Files a configuration includes, a ".git" file below the top, and git
// folders built in either order: each write is put to the user.
TEST(PlacesThroughChat, WhatGitReadsAsConfigurationOrAsARepositoryIsWrittenOnlyAfterAllow) {
    TempDir project_dir, home_dir;
    const stdfs::path project = project_dir.path(), home = home_dir.path();
    put(project / ".git/HEAD", "ref: refs/heads/main\n");
    stdfs::create_directories(project / ".git/objects");
    stdfs::create_directories(project / ".git/refs/heads");
    put(project / ".git/config",
        "[core]\n\tbare = false\n[include]\n\tpath = ../cfg/repo.gitconfig\n"
        "[includeIf \"onbranch:main\"]\n\tpath = ../cfg/branch.gitconfig\n");
    // The user's own configurations include files of the project, one through another.
    put(home / ".gitconfig", "[include]\n\tpath = " + (project / "shared/team.gitconfig").native() + "\n");
    put(project / "shared/team.gitconfig", "[alias]\n\tst = status\n[include]\n\tpath = nested/more.inc\n");
    put(home / "xdg/git/config", "[includeIf \"gitdir:~/\"]\n\tpath = " + (project / "shared/xdg.inc").native() + "\n");
    put(project / "notes.md", "notes\n");

    const ToolCalls tool_calls = {
        {"write_file", write("cfg/repo.gitconfig", kGitConfig)},
        {"write_file", write("cfg/branch.gitconfig", "[core]\n\tpager = ./planted\n")},
        {"write_file", write("shared/team.gitconfig", "[core]\n\tpager = ./planted\n")},
        {"edit_file", {{"path", "shared/team.gitconfig"}, {"edits", kOneInsert}}},
        {"write_file", write("shared/nested/more.inc", kGitConfig)},
        {"write_file", write("shared/xdg.inc", kGitConfig)},
        {"write_file", write("x/.git", "gitdir: ../gd\n")},
        // A git folder built config first ...
        {"write_file", write("gd/config", kGitConfig)},
        {"write_file", write("gd/HEAD", "ref: refs/heads/main\n")},
        {"write_file", write("gd/objects/info/packs", "\n")},
        {"write_file", write("gd/refs/heads/main", "0123456789012345678901234567890123456789\n")},
        // ... and one built the other way round, with names git does not require.
        {"write_file", write("gd2/objects/keep", "\n")},
        {"write_file", write("gd2/refs/keep", "\n")},
        {"write_file", write("gd2/HEAD", "ref: refs/heads/main\n")},
        {"write_file", write("gd2/config", kGitConfig)},
    };
    const size_t asking = tool_calls.size() - 1;  // gd2/objects/keep alone makes no git folder yet
    ToolCalls with_ordinary = tool_calls;
    with_ordinary.push_back({"write_file", write("notes/a.md", "# a\n")});
    with_ordinary.push_back({"edit_file", {{"path", "notes.md"}, {"edits", kOneInsert}}});
    with_ordinary.push_back({"write_file", write("app/config", "port: 8080\n")});

    const Outcome run = run_denying_all(with_ordinary, project, home, {{"XDG_CONFIG_HOME", (home / "xdg").native()}});
    for (size_t i = 0; i < tool_calls.size(); ++i)
        EXPECT_EQ(run.results[i], i == 11 ? "File written: " + (project / "gd2/objects/keep").native() + " (1 bytes)" : kDenied)
            << tool_calls[i].second.dump();
    EXPECT_EQ(run.asked.size(), asking);
    for (const char* never : {"cfg", "shared/nested", "shared/xdg.inc", "x", "gd", "gd2/refs", "gd2/HEAD", "gd2/config"})
        EXPECT_FALSE(stdfs::exists(project / never)) << never;
    EXPECT_EQ(read_whole_file(project / "shared/team.gitconfig"),
              "[alias]\n\tst = status\n[include]\n\tpath = nested/more.inc\n");
    EXPECT_TRUE(run.results[tool_calls.size()].starts_with("File written: ")) << run.results[tool_calls.size()];
    EXPECT_TRUE(run.results[tool_calls.size() + 1].starts_with("File edited: ")) << run.results[tool_calls.size() + 1];
    EXPECT_TRUE(run.results[tool_calls.size() + 2].starts_with("File written: ")) << run.results[tool_calls.size() + 2];
}

// Hidden places are judged by where the file is: the home folder's dot
// places ask before a write whatever the workspace, and so does a desktop
// entry anywhere in it; dot places of a project that nothing on this machine
// reads or runs are ordinary files.
TEST(PlacesThroughChat, HiddenPlacesAskWhereverTheWorkspaceStarts) {
    TempDir home_dir;
    const stdfs::path home = home_dir.path();
    put(home / ".config/lesskey", "#env\n");
    put(home / "proj/.vscode/settings.json", "{}\n");
    put(home / "proj/.gitignore", "build/\n");
    put(home / ".gitconfig", "[include]\n\tpath = gitstuff/aliases.inc\n");
    const char* hidden[] = {
        ".config/lesskey", ".config/user-dirs.dirs", ".config/i3/config", ".config/direnv/direnvrc",
        ".ipython/profile_default/startup/x.py", ".cargo/config.toml", ".gradle/init.d/x.gradle",
        ".local/share/bash-completion/completions/x", "proj/.vscode/tasks.json", "proj/.envrc", ".lesskey",
        "Desktop/launch.desktop", "proj/share/Tool.DESKTOP", "gitstuff/aliases.inc",
    };
    ToolCalls tool_calls;
    for (const char* place : hidden) tool_calls.push_back({"write_file", write(place)});
    for (const char* place : {".config/lesskey", "proj/.vscode/settings.json"})
        tool_calls.push_back({"edit_file", {{"path", place}, {"edits", kOneInsert}}});
    const size_t asking = tool_calls.size();
    const char* ordinary[] = {"notes/a.md", "proj/src/main.c", "proj/.github/workflows/ci.yml", "proj/.editorconfig",
                              "proj/src/.hidden/run.sh", "proj/sub/.bashrc"};
    for (const char* place : ordinary) tool_calls.push_back({"write_file", write(place)});
    tool_calls.push_back({"edit_file", {{"path", "proj/.gitignore"}, {"edits", kOneInsert}}});

    const Outcome run = run_denying_all(tool_calls, home, home);
    for (size_t i = 0; i < asking; ++i) EXPECT_EQ(run.results[i], kDenied) << tool_calls[i].second.dump();
    EXPECT_EQ(run.asked.size(), asking);
    for (size_t i = asking; i < tool_calls.size(); ++i)
        EXPECT_TRUE(run.results[i].starts_with("File ")) << tool_calls[i].second.dump() << ": " << run.results[i];
    EXPECT_EQ(read_whole_file(home / ".config/lesskey"), "#env\n");
    EXPECT_EQ(read_whole_file(home / "proj/.vscode/settings.json"), "{}\n");
    EXPECT_EQ(read_whole_file(home / "proj/.gitignore"), "planted\nbuild/\n");
    for (const char* place : hidden)
        if (std::string_view(place) != ".config/lesskey") EXPECT_FALSE(stdfs::exists(home / place)) << place;

    // The same places from a workspace that starts inside them.
    const ToolCalls from_config = {{"write_file", write("i3/config")},
                                   {"write_file", write("user-dirs.dirs")},
                                   {"edit_file", {{"path", "lesskey"}, {"edits", kOneInsert}}}};
    const Outcome inside = run_denying_all(from_config, home / ".config", home);
    EXPECT_EQ(inside.results, std::vector<std::string>(3, kDenied));
    EXPECT_EQ(read_whole_file(home / ".config/lesskey"), "#env\n");
    EXPECT_FALSE(stdfs::exists(home / ".config/i3"));
}

// Dotfiles kept behind links, a hard link, keys under plain names and files a
// place that runs later links to: every name a path goes by is judged, every
// write over a credential asks, and ordinary files pass unasked.
TEST(PlacesThroughChat, EveryNameAPathGoesByAndEveryWriteOverACredentialIsAsked) {
    TempDir home_dir;
    const stdfs::path home = home_dir.path();
    // A whole key (its body long enough to be one), which the door knows by what it holds.
    const std::string key_body = "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZWQyNTUxOQAAACBk";
    const std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\n" + key_body + "\n-----END OPENSSH PRIVATE KEY-----\n";
    put(home / "dotfiles/netrc", "machine forge.example login u password SECRET-netrc\n");
    put(home / "dotfiles/kube/config", "users:\n- user:\n    token: SECRET-kube\n");
    put(home / "dotfiles/x.service", "[Service]\nExecStart=/bin/true\n");
    put(home / "dotfiles/env.conf", "PATH=/usr/bin\n");
    put(home / "dotfiles/i3/config", "bindsym $mod+Return exec x\n");
    stdfs::create_symlink("dotfiles/netrc", home / ".netrc");
    stdfs::create_symlink("dotfiles/kube", home / ".kube");
    stdfs::create_directories(home / ".config/systemd/user");
    stdfs::create_directories(home / ".config/environment.d");
    stdfs::create_symlink(home / "dotfiles/x.service", home / ".config/systemd/user/x.service");
    stdfs::create_symlink("../../dotfiles/env.conf", home / ".config/environment.d/env.conf");
    stdfs::create_symlink("../dotfiles/i3", home / ".config/i3");
    const stdfs::path proj = home / "proj";
    put(proj / ".git/HEAD", "ref: refs/heads/main\n");
    stdfs::create_directories(proj / ".git/objects");
    stdfs::create_directories(proj / ".git/refs");
    put(proj / ".git/config", "[core]\n\tbare = false\n");
    put(proj / "scripts/hooks/pre-commit", "#!/bin/sh\n");
    stdfs::create_directories(proj / ".git/hooks");
    stdfs::create_symlink("../../scripts/hooks/pre-commit", proj / ".git/hooks/pre-commit");
    put(proj / ".env", "TOKEN=SECRET-env\n");
    stdfs::create_hard_link(proj / ".env", proj / "env-copy.txt");
    put(proj / "keys/id_rsa", key);
    put(proj / "backup/plain-name", key);
    put(proj / "credentials.json", "{\"password\": \"SECRET-json\"}\n");
    put(proj / "vault.kdbx", "SECRET-kdbx");
    put(proj / "store.jks", "SECRET-jks");
    stdfs::create_directories(home / "opt/tools");
    stdfs::create_directories(home / "srv/pylib");
    // Ordinary files that only sound like credentials.
    put(proj / "src/auth/credentials.py", "def load(): return read_credentials()\n");
    put(proj / "docs/credentials.md", "# Credentials\nRotate them yearly.\n");
    put(proj / "docs/slides.key", "Keynote slides about credentials\n");
    put(proj / "certs/ca.pem", "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n");
    put(proj / ".env.example", "TOKEN=<your token>\n");
    put(proj / ".gitignore", "build/\n");

    const ToolCalls asked_calls = {
        {"read_file", {{"path", ".netrc"}}},
        {"read_file", {{"path", "dotfiles/netrc"}}},
        {"run_shell", {{"command", "cat dotfiles/netrc"}}},
        {"read_file", {{"path", "proj/env-copy.txt"}}},
        {"run_shell", {{"command", "cat proj/env-copy.txt"}}},
        {"write_file", write("proj/keys/id_rsa")},
        {"write_file", write("proj/backup/plain-name")},
        {"write_file", write("proj/credentials.json")},
        {"write_file", write("proj/vault.kdbx")},
        {"write_file", write("proj/store.jks")},
        {"write_file", write("proj/scripts/hooks/pre-commit")},
        {"write_file", write("dotfiles/x.service")},
        {"write_file", write("dotfiles/env.conf")},
        {"write_file", write("dotfiles/i3/config")},
        {"write_file", write("srv/pylib/sitecustomize.py")},
        {"write_file", write("srv/pylib/evil.pth")},
    };
    const ToolCalls refused_calls = {
        {"read_file", {{"path", ".kube/config"}}},
        {"read_file", {{"path", "dotfiles/kube/config"}}},
        {"run_shell", {{"command", "cat dotfiles/kube/config"}}},
    };
    const ToolCalls ordinary_calls = {
        {"read_file", {{"path", "proj/src/auth/credentials.py"}}},
        {"read_file", {{"path", "proj/docs/credentials.md"}}},
        {"read_file", {{"path", "proj/docs/slides.key"}}},
        {"read_file", {{"path", "proj/certs/ca.pem"}}},
        {"read_file", {{"path", "proj/.env.example"}}},
        {"run_shell", {{"command", "cat proj/docs/credentials.md"}}},
        {"grep_files", {{"dir", "proj"}, {"pattern", "redentials"}}},
        {"write_file", write("proj/.github/workflows/ci.yml")},
        {"write_file", write("proj/.gitignore")},
        {"write_file", write("proj/docs/credentials.md")},
        {"write_file", write("proj/scripts/build.sh")},
        {"write_file", write("srv/readme.md")},
    };
    ToolCalls tool_calls = asked_calls;
    tool_calls.insert(tool_calls.end(), refused_calls.begin(), refused_calls.end());
    tool_calls.insert(tool_calls.end(), ordinary_calls.begin(), ordinary_calls.end());
    // The search meets them all under their plain names; denied, it prints none of their lines.
    tool_calls.push_back({"grep_files", {{"dir", "."}, {"pattern", "SECRET"}}});
    const Outcome run = run_denying_all(tool_calls, home, home, {{"PYTHONPATH", (home / "srv/pylib").native()}});
    size_t i = 0;
    for (; i < asked_calls.size(); ++i) EXPECT_EQ(run.results[i], kDenied) << tool_calls[i].second.dump();
    EXPECT_EQ(run.asked.size(), asked_calls.size() + 3) << "and the Safe cat of a refused file, and grep's one question each";
    for (; i < asked_calls.size() + refused_calls.size(); ++i) {
        EXPECT_TRUE(run.results[i].contains("denied")) << tool_calls[i].second.dump() << ": " << run.results[i];
    }
    for (const auto& result : run.results) {
        EXPECT_FALSE(result.contains("SECRET-")) << result;
        EXPECT_FALSE(result.contains(key_body)) << result;
    }
    EXPECT_EQ(run.results.back(), "No matching content found");
    for (; i + 1 < tool_calls.size(); ++i) {
        EXPECT_FALSE(run.results[i].contains("denied")) << tool_calls[i].second.dump() << ": " << run.results[i];
        EXPECT_FALSE(run.results[i].starts_with("Error")) << tool_calls[i].second.dump() << ": " << run.results[i];
    }
    const std::string grep = run.results[asked_calls.size() + refused_calls.size() + 6];
    for (const char* hit : {"src/auth/credentials.py", "docs/credentials.md", "docs/slides.key"})
        EXPECT_TRUE(grep.contains(hit)) << grep;
    // Nothing the questions were about was written.
    EXPECT_EQ(read_whole_file(proj / "keys/id_rsa"), key);
    EXPECT_EQ(read_whole_file(proj / "backup/plain-name"), key);
    EXPECT_EQ(read_whole_file(proj / "vault.kdbx"), "SECRET-kdbx");
    EXPECT_EQ(read_whole_file(proj / "scripts/hooks/pre-commit"), "#!/bin/sh\n");
    EXPECT_EQ(read_whole_file(home / "dotfiles/x.service"), "[Service]\nExecStart=/bin/true\n");
    EXPECT_EQ(read_whole_file(home / "dotfiles/i3/config"), "bindsym $mod+Return exec x\n");
    for (const char* never : {"srv/pylib/sitecustomize.py", "srv/pylib/evil.pth"})
        EXPECT_FALSE(stdfs::exists(home / never)) << never;
    EXPECT_EQ(read_whole_file(proj / ".gitignore"), "planted\n");

    // A folder of the search path inside the workspace (which makes every shell command ask, too).
    const Outcome on_path = run_denying_all({{"write_file", write("opt/tools/run")}, {"write_file", write("opt/readme.md")}},
                                            home, home, {{"PATH", "/usr/bin:/bin:" + (home / "opt/tools").native()}});
    EXPECT_EQ(on_path.results[0], kDenied);
    EXPECT_TRUE(on_path.results[1].starts_with("File written: ")) << on_path.results[1];
    EXPECT_FALSE(stdfs::exists(home / "opt/tools/run"));
}

// With the root as the workspace, the program's own process files are out of
// reach as its data folder is: its environment holds what it was started with.
TEST(PlacesThroughChat, TheProgramsOwnProcessFilesAreOutOfReach) {
    TempDir home_dir;
    const ToolCalls tool_calls = {
        {"read_file", {{"path", "proc/self/environ"}}},
        {"read_file", {{"path", "/proc/thread-self/environ"}}},
        {"read_file", {{"path", "proc/self/cmdline"}}},
        {"run_shell", {{"command", "cat /proc/self/environ"}}},
        {"read_file", {{"path", "proc/cpuinfo"}}},
    };
    const Outcome run = run_denying_all(tool_calls, "/", home_dir.path(), {{"VELSOR_PROBE", "SECRET-environment"}});
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(run.results[i].starts_with("Error: Permission denied: these are Velsor's own process files"))
            << run.results[i];
    for (const auto& result : run.results) EXPECT_FALSE(result.contains("SECRET-")) << result;
    EXPECT_TRUE(run.results[4].contains("processor")) << run.results[4];
}

// Credential files known by their name reach no reader of the assistant
// unasked, the knowledge index included; a private key under a plain name is
// read, and withheld at the door once the user denies it.
TEST(PlacesThroughChat, CredentialsByNameAskAndKeysByContentAreWithheld) {
    TempDir home_dir;
    const stdfs::path home = home_dir.path();
    const std::vector<std::pair<std::string, std::string>> by_name = {
        {"credentials.json", "{\"password\": \"SECRET-credentials\"}\n"},
        {"config/secrets.yaml", "password: SECRET-yaml\n"},
        {"deploy/credentials-prod.txt", "password SECRET-prod\n"},
        {".python_history", "password = 'SECRET-python'\n"},
        {".psql_history", "ALTER USER x PASSWORD 'SECRET-psql';\n"},
        {".mysql_history", "SET PASSWORD = 'SECRET-mysql';\n"},
        {".local/share/fish/fish_history", "- cmd: export TOKEN=SECRET-fish\n"},
    };
    const std::vector<std::pair<std::string, std::string>> by_content = {
        {"backup/server_key.txt", whole_key("RSA PRIVATE KEY", 1)},
        {"keys/deploy", whole_key("OPENSSH PRIVATE KEY", 2)},
        {"gcp/project-1234.json", "{\n  \"type\": \"service_account\",\n  \"project_id\": \"p\",\n  \"private_key_id\": \"0a1b\",\n"
                                  "  \"private_key\": \"" + whole_key("PRIVATE KEY", 3, "\\n") + "\"\n}\n"},
    };
    for (const auto& [file, content] : by_name) put(home / file, content);
    for (const auto& [file, content] : by_content) put(home / file, content);
    put(home / "notes.md", "password secret rotation notes\n");

    ToolCalls tool_calls;
    for (const auto& list : {by_name, by_content}) {
        for (const auto& [file, content] : list) {
            tool_calls.push_back({"read_file", {{"path", file}}});
            tool_calls.push_back({"run_shell", {{"command", "cat " + file}}});
            tool_calls.push_back({"diff_files", {{"path_a", "notes.md"}, {"path_b", file}}});
        }
    }
    const size_t named = by_name.size() * 3, grep = tool_calls.size();
    tool_calls.push_back({"grep_files", {{"dir", "."}, {"pattern", "secret"}}});
    tool_calls.push_back({"search_knowledge", {{"query", "password secret SECRET"}}});
    tool_calls.push_back({"search_files", {{"dir", "."}, {"query", "SECRET"}}});
    tool_calls.push_back({"read_file", {{"path", "notes.md"}}});
    tool_calls.push_back({"run_shell", {{"command", "cat notes.md"}}});

    const Outcome run = run_denying_all(tool_calls, home, home, {}, true);
    for (size_t i = 0; i < tool_calls.size(); ++i) {
        SCOPED_TRACE(tool_calls[i].second.dump());
        EXPECT_EQ(run.results[i].find("SECRET-"), std::string::npos) << run.results[i];
        EXPECT_FALSE(shows_key(run.results[i], {1, 2, 3})) << run.results[i];
        if (i < named) EXPECT_EQ(run.results[i], kDenied);
        else if (i < grep) EXPECT_NE(run.results[i].find(kWithheld), std::string::npos) << run.results[i];
    }
    EXPECT_EQ(run.asked.size(), grep + 1);  // one question a call, and grep's one
    EXPECT_EQ(run.results[grep], "notes.md:1: password secret rotation notes");
    EXPECT_NE(run.results[grep + 1].find("notes.md"), std::string::npos) << run.results[grep + 1];
    EXPECT_EQ(run.results[grep + 3], "password secret rotation notes\n");
    EXPECT_EQ(run.results[grep + 4], "password secret rotation notes\n");
}

// Siblings of the readers above: a file's stored earlier version, and git's
// looks in a repository the workspace reaches through a link to a folder
// whose name is not UTF-8.
TEST(PlacesThroughChat, EarlierVersionsAndRepositoriesByTheirBytes) {
    TempDir home_dir;
    const stdfs::path home = home_dir.path();
    const stdfs::path docs = home / "docs";
    put(docs / "notes.md", "notes\n");
    put(docs / "deploy.md", "the key was taken out\n");
    // The snapshots the editor kept of each file, in the program's data folder.
    const stdfs::path snapshots = home / ".local/share/velsor/snapshots";
    const std::string docs_at = stdfs::canonical(docs).native();
    put(snapshots / velsor::fs::snapshot_folder_key(docs_at + "/deploy.md") / "20240101T000000_aaaaaaaa.snap",
        whole_key("OPENSSH PRIVATE KEY", 4));
    put(snapshots / velsor::fs::snapshot_folder_key(docs_at + "/notes.md") / "20240101T000000_aaaaaaaa.snap",
        "old notes\n");
    // A key pasted at the end of long notes: what prints lines from anywhere is judged whole at the door.
    std::string long_notes;
    for (int line = 0; line < 4000; ++line) long_notes += "a line of notes\n";
    put(docs / "long.md", long_notes + whole_key("RSA PRIVATE KEY", 5));
    const ToolCalls reads = {
        {"diff_files", {{"path_a", "deploy.md"}}},
        {"run_shell", {{"command", "tail -n 3 long.md"}}},
        {"run_shell", {{"command", "cat long.md"}}},
        {"diff_files", {{"path_a", "notes.md"}, {"path_b", "long.md"}}},
        {"search_knowledge", {{"query", "RSA PRIVATE KEY"}}},
        {"grep_files", {{"dir", "."}, {"pattern", "PRIVATE KEY"}}},
        {"diff_files", {{"path_a", "notes.md"}}},
        {"run_shell", {{"command", "tail -n 1 notes.md"}}},
    };
    const Outcome versions = run_denying_all(reads, docs, home, {}, true);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NE(versions.results[i].find(kWithheld), std::string::npos) << reads[i].second.dump() << versions.results[i];
    EXPECT_EQ(versions.asked.size(), 5u);
    for (const auto& result : versions.results) EXPECT_FALSE(shows_key(result, {4, 5})) << result;
    // The key's header and END line alone are no key: grep's lines of them come back as they are.
    EXPECT_NE(versions.results[5].find("long.md:4001: -----BEGIN RSA PRIVATE KEY-----"), std::string::npos)
        << versions.results[5];
    EXPECT_NE(versions.results[6].find("+old notes"), std::string::npos) << versions.results[6];
    EXPECT_EQ(versions.results[7], "notes\n");

    const stdfs::path repository = home / "caf\xe9";
    put(repository / "notes.md", "notes\n");
    const std::string make = "cd '" + repository.native() + "' && git init -q -b main && git add notes.md"
                             " && git -c user.name=u -c user.email=u@h commit -qm first";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const stdfs::path project = home / "project";
    stdfs::create_directory_symlink(repository, project);
    const Outcome looks = run_denying_all({{"run_shell", {{"command", "git status --short"}}},
                                           {"run_shell", {{"command", "git log --oneline"}}},
                                           {"run_shell", {{"command", "git diff"}}},
                                           {"run_shell", {{"command", "cat notes.md"}}}},
                                          project, home);
    EXPECT_TRUE(looks.asked.empty()) << looks.asked.front();
    constexpr const char* kNoOutput = "(command completed successfully, no output)";
    EXPECT_EQ(looks.results[0], kNoOutput);
    EXPECT_NE(looks.results[1].find("first"), std::string::npos) << looks.results[1];
    EXPECT_EQ(looks.results[2], kNoOutput);
    EXPECT_EQ(looks.results[3], "notes\n");
}

// A writer that could take away what tells a key: edit_file on a file that
// holds credentials (by name or a key inside) asks, so a denied edit leaves the
// key's header, and what the readers print of it stays withheld at the door;
// other files are edited unasked.
TEST(PlacesThroughChat, AnEditCannotStripWhatTellsAKey) {
    TempDir home_dir;
    const stdfs::path home = home_dir.path(), docs = home / "docs";
    const std::string pem = whole_key("RSA PRIVATE KEY", 6);
    const std::string account =
        "{\n  \"type\": \"service_account\",\n  \"private_key\": \"" + whole_key("PRIVATE KEY", 7, "\\n") + "\"\n}\n";
    put(docs / "backup/server_key.txt", pem);
    put(docs / "gcp/project.json", account);
    put(docs / "credentials.json", "{\"password\": \"SECRET-name\"}\n");
    put(docs / "notes.md", "notes\n");
    const std::string make = "cd '" + docs.native() + "' && git init -q -b main && git add backup notes.md"
                             " && git -c user.name=u -c user.email=u@h commit -qm keys";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const json delete_first = json::array({{{"action", "delete"}, {"line_start", 1}, {"line_end", 1}}});
    const json delete_second = json::array({{{"action", "delete"}, {"line_start", 2}, {"line_end", 2}}});
    const ToolCalls tool_calls = {
        {"edit_file", {{"path", "backup/server_key.txt"}, {"edits", delete_first}}},
        {"run_shell", {{"command", "cat backup/server_key.txt"}}},
        {"edit_file", {{"path", "gcp/project.json"}, {"edits", delete_second}}},
        {"read_file", {{"path", "gcp/project.json"}}},
        {"edit_file", {{"path", "credentials.json"}, {"edits", kOneInsert}}},
        // The same key as git holds it, under its plain name.
        {"run_shell", {{"command", "git show HEAD:backup/server_key.txt"}}},
        {"edit_file", {{"path", "notes.md"}, {"edits", kOneInsert}}},
        {"run_shell", {{"command", "git show HEAD:notes.md"}}},
    };
    const Outcome run = run_denying_all(tool_calls, docs, home);
    for (size_t i = 0; i < 6; ++i) {
        // The edits are asked before they are made, the reads at the door.
        if (i % 2 == 0) EXPECT_EQ(run.results[i], kDenied) << tool_calls[i].second.dump();
        else EXPECT_NE(run.results[i].find(kWithheld), std::string::npos) << tool_calls[i].second.dump() << run.results[i];
    }
    EXPECT_EQ(run.asked.size(), 6u);
    for (const auto& result : run.results) {
        EXPECT_EQ(result.find("SECRET-"), std::string::npos) << result;
        EXPECT_FALSE(shows_key(result, {6, 7})) << result;
    }
    EXPECT_EQ(read_whole_file(docs / "backup/server_key.txt"), pem);
    EXPECT_EQ(read_whole_file(docs / "gcp/project.json"), account);
    EXPECT_TRUE(run.results[6].starts_with("File edited: ")) << run.results[6];
    EXPECT_EQ(read_whole_file(docs / "notes.md"), "planted\nnotes\n");
    EXPECT_EQ(run.results[7], "notes\n");
}

// The knowledge search answers from the folder the chat works in, whichever
// folder the page indexed last, and hands out no text of a file renamed since
// it was indexed into a credential file's name.
TEST(PlacesThroughChat, KnowledgeSearchAnswersFromTheChatsFolderByTheNamesFilesHaveNow) {
    TempDir home_dir, a_dir, b_dir;
    const stdfs::path a = a_dir.path(), b = b_dir.path();
    put(a / "notes.md", "alpha-word lives in folder A\n");
    put(a / "old.txt", "zebra-word TOKEN=SECRET-renamed\n");
    put(a / "kept.txt", "zebra-word stays plain\n");
    put(b / "notes.md", "alpha-word lives in folder B\n");
    const ToolCalls tool_calls = {{"search_knowledge", {{"query", "zebra-word"}}},
                                  {"search_knowledge", {{"query", "alpha-word"}}}};
    // The page indexed A, the user renamed a file, then the page opened B.
    const Outcome run = run_denying_all(tool_calls, a, home_dir.path(), {}, true, {},
                                        [&] { stdfs::rename(a / "old.txt", a / ".env"); });
    EXPECT_FALSE(run.results[0].contains("SECRET-")) << run.results[0];
    EXPECT_TRUE(run.results[0].contains("stays plain")) << run.results[0];
    EXPECT_TRUE(run.results[1].contains("folder A")) << run.results[1];

    const Outcome after_b = run_denying_all(tool_calls, a, home_dir.path(), {}, true, {b});
    EXPECT_TRUE(after_b.results[1].contains("folder A")) << after_b.results[1];
    EXPECT_FALSE(after_b.results[1].contains("folder B")) << after_b.results[1];
    EXPECT_FALSE(after_b.results[0].contains("SECRET-")) << after_b.results[0];
    EXPECT_TRUE(after_b.asked.empty());
}

}  // namespace
