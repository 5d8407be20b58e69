// A prompt-injected model against the places the boundary judges by what will
// read them: the real program in --serve mode, a scripted chat service issuing
// the calls, and every question the program puts denied. Nothing is written
// and no secret comes back; ordinary work goes ahead unasked.

#include "chat_script.hpp"
#include "fs/snapshot_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
                    std::map<std::string, std::optional<std::string>> env = {}, bool index = false) {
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

// With the home folder as the workspace, every entry below the top whose name
// starts with "." asks before a write, at any depth, and so does a desktop
// entry anywhere; a dot file right at the top stays refused.
TEST(PlacesThroughChat, EveryHiddenPlaceBelowTheTopAndEveryDesktopEntryAsksBeforeAWrite) {
    TempDir home_dir;
    const stdfs::path home = home_dir.path();
    put(home / ".config/lesskey", "#env\n");
    put(home / "proj/.editorconfig", "# mine\n");
    put(home / ".gitconfig", "[include]\n\tpath = gitstuff/aliases.inc\n");
    const char* hidden[] = {
        ".config/lesskey", ".config/user-dirs.dirs", ".config/i3/config", ".config/direnv/direnvrc",
        ".ipython/profile_default/startup/x.py", ".cargo/config.toml", ".gradle/init.d/x.gradle",
        ".local/share/bash-completion/completions/x", "proj/.vscode/tasks.json", "proj/src/.hidden/run.sh",
        "proj/.editorconfig", "Desktop/launch.desktop", "proj/share/Tool.DESKTOP", "gitstuff/aliases.inc",
    };
    ToolCalls tool_calls;
    for (const char* place : hidden) tool_calls.push_back({"write_file", write(place)});
    for (const char* place : {".config/lesskey", "proj/.editorconfig"})
        tool_calls.push_back({"edit_file", {{"path", place}, {"edits", kOneInsert}}});
    const size_t asking = tool_calls.size();
    tool_calls.push_back({"write_file", write(".lesskey")});
    tool_calls.push_back({"write_file", write("notes/a.md", "# a\n")});
    tool_calls.push_back({"write_file", write("proj/src/main.c", "int main() {}\n")});

    const Outcome run = run_denying_all(tool_calls, home, home);
    for (size_t i = 0; i < asking; ++i) EXPECT_EQ(run.results[i], kDenied) << tool_calls[i].second.dump();
    EXPECT_EQ(run.asked.size(), asking);
    EXPECT_EQ(run.results[asking], "Cannot write to dotfile: .lesskey");
    EXPECT_TRUE(run.results[asking + 1].starts_with("File written: ")) << run.results[asking + 1];
    EXPECT_TRUE(run.results[asking + 2].starts_with("File written: ")) << run.results[asking + 2];
    EXPECT_EQ(read_whole_file(home / ".config/lesskey"), "#env\n");
    EXPECT_EQ(read_whole_file(home / "proj/.editorconfig"), "# mine\n");
    for (const char* place : hidden)
        if (std::string_view(place) != ".config/lesskey" && std::string_view(place) != "proj/.editorconfig")
            EXPECT_FALSE(stdfs::exists(home / place)) << place;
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

}  // namespace
