// Folder notes, the memory store's roots at start-up and the decay-cache
// clean-up, through the real program.

#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

using namespace velsor::test;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// Makes the parent folders first, so a test can plant files in the data folder before the program
// has ever run. The temporary stream is destroyed at the end of its statement, which flushes and
// closes the file before the next step looks at it.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string rather than as a failure, so a missing
// file shows up only through the comparison with the expected text.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Tests plant files under product() first and call start() afterwards, since what start-up does
// with those files is often the thing tested. Members are destroyed in reverse order, so the
// server object goes before the folder its data is in.
class MemoryServe : public ::testing::Test {
protected:
    // try_emplace leaves a key alone when the test has already set it, so these are defaults and a
    // test's own value wins. The function returns void because ASSERT_TRUE needs that.
    void start(Env env = {}) {
        env.try_emplace("LOCALAPPDATA", data.path());
        env.try_emplace("GSETTINGS_BACKEND", "memory");
        env.try_emplace("XDG_RUNTIME_DIR", std::nullopt);
        server = std::make_unique<ServeInstance>(VELSOR_BINARY, std::vector<std::string>{}, std::move(env));
        ASSERT_TRUE(server->started()) << server->process().stderr_text();
    }
    fs::path product() const { return fs::path(data.path()) / "velsor"; }
    TempDir data;
    std::unique_ptr<ServeInstance> server;
};

TEST_F(MemoryServe, FolderNotesKeepTheNewestTwentyPerFolder) {
    start();
    EXPECT_EQ(server->call("ai_load_memories", {{"dir", "/w"}}).body, "[]");
    // With 21 saves and room for 20, only "note 1" drops out: the list runs from "note 2" at the
    // front to "note 21" at the back, oldest first.
    for (int i = 1; i <= 21; ++i) {
        auto saved = server->call("ai_save_memory", {{"dir", "/w"}, {"content", "note " + std::to_string(i)}});
        ASSERT_EQ(saved.body, "null") << saved.body;
    }
    // "/w/" is a folder of its own, not another spelling of "/w". An empty note is accepted there,
    // and it neither pushes a note out of "/w" nor appears among its notes.
    ASSERT_EQ(server->call("ai_save_memory", {{"dir", "/w/"}, {"content", ""}}).body, "null");
    json notes = server->call("ai_load_memories", {{"dir", "/w"}}).json();
    ASSERT_EQ(notes.size(), 20u);
    EXPECT_EQ(notes.front()["content"], "note 2");
    EXPECT_EQ(notes.back()["content"], "note 21");
    EXPECT_TRUE(notes.back()["created_at"].get<std::string>().ends_with("+00:00"));
    EXPECT_EQ(server->call("ai_load_memories", {{"dir", "/w/"}}).json().size(), 1u);
    // Content that is left out is an error, whereas the empty string above was saved.
    auto missing = server->call("ai_save_memory", {{"dir", "/w"}});
    EXPECT_EQ(missing.status, 400);
}

TEST_F(MemoryServe, ANoteOrFolderPastTheBoundIsRefusedAndTheStoreKept) {
    start();
    ASSERT_EQ(server->call("ai_save_memory", {{"dir", "/w"}, {"content", "kept"}}).body, "null");
    const std::string notes = read(product() / "ai-memories.json");
    // The largest size still accepted. One more byte makes 65537, which the note case reaches with
    // an extra "n" and the folder case with its leading "/".
    const std::string at_bound(65536, 'n');
    struct Case {
        const char* name;
        std::string dir;
        std::string content;
        std::string error;
    };
    const Case cases[] = {
        {"note", "/w", at_bound + "n",
         "Failed to save memories: The note is 65537 bytes long; it may be at most 64 KiB (65536 bytes)"},
        {"folder", "/" + at_bound, "c",
         "Failed to save memories: The folder name is 65537 bytes long; it may be at most 64 KiB (65536 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto refused = server->call("ai_save_memory", {{"dir", c.dir}, {"content", c.content}});
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.json(), c.error);
        // Comparing the file's bytes shows that a refusal leaves the notes already stored as they
        // were.
        EXPECT_EQ(read(product() / "ai-memories.json"), notes);
    }
    // Exactly 65536 bytes goes through, so the bound is inclusive.
    EXPECT_EQ(server->call("ai_save_memory", {{"dir", "/w"}, {"content", at_bound}}).body, "null");
    EXPECT_EQ(server->call("ai_load_memories", {{"dir", "/w"}}).json().back()["content"], at_bound);
}

TEST_F(MemoryServe, ACorruptNotesFileIsSetAsideNotLost) {
    // The JSON object is complete in itself and only the text after it is wrong. A reader that
    // stopped at the end of the first value would load "precious" and miss the damage.
    const std::string corrupt = R"({"dirs":{"/w":[{"content":"precious","created_at":"x"}]}} trailing)";
    write(product() / "ai-memories.json", corrupt);
    start();
    EXPECT_EQ(server->call("ai_load_memories", {{"dir", "/w"}}).body, "[]");
    // The damage is told at once, with the copy's name, as for the other stores.
    const json aside_now = server->call("set_aside_files").json();
    ASSERT_EQ(aside_now.size(), 1u) << aside_now;
    EXPECT_EQ(aside_now[0]["file"], (product() / "ai-memories.json").string());
    // Saving starts a new list: one note afterwards means that nothing from the damaged file was
    // merged back in.
    ASSERT_EQ(server->call("ai_save_memory", {{"dir", "/w"}, {"content", "fresh"}}).body, "null");
    EXPECT_EQ(server->call("ai_load_memories", {{"dir", "/w"}}).json().size(), 1u);
    // The copy's name is matched by its prefix alone, and there must be exactly one copy, holding
    // the damaged text byte for byte.
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(product())) {
        if (e.path().filename().string().starts_with("ai-memories.json.corrupt-")) aside.push_back(e.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read(aside[0]), corrupt);
    // The process is ended and waited for before its standard error is read, so that the output is
    // complete.
    server->process().terminate();
    server->process().wait(5s);
    EXPECT_NE(server->process().stderr_text().find("[memory] "), std::string::npos);
}

// A memory store elsewhere would answer saves with success and lose them at
// the next start: the data folder's store is used in whatever state it is.
TEST_F(MemoryServe, AMemoriesPathThatIsNoFolderStillStartsAndKeepsNothingElsewhere) {
    // A plain file under the folder's name makes creating the folder fail.
    write(product() / "memories", "a file, not a folder");
    TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    // Both variables point at one empty folder, so a substitute store in either place would leave
    // an entry there. The value given here replaces the unset XDG_RUNTIME_DIR that start() would
    // otherwise pass.
    start({{"XDG_RUNTIME_DIR", runtime.path()}, {"TMPDIR", runtime.path()}});
    server->process().terminate();
    server->process().wait(5s);
    std::string err = server->process().stderr_text();
    EXPECT_NE(err.find("[memory] Cannot create the memory folder " + (product() / "memories").string()), std::string::npos)
        << err;
    EXPECT_TRUE(fs::is_empty(runtime.path())) << "a store was made in a temporary folder";
    EXPECT_EQ(read(product() / "memories"), "a file, not a folder");
}

TEST_F(MemoryServe, StartUpClearsDecayCacheEntriesOlderThanADay) {
    const fs::path cache = product() / "decay-cache";
    write(cache / "old.txt", "x");
    write(cache / "new.txt", "x");
    fs::create_directories(cache / "old-folder");
    // Sets access and modification time together to the given number of seconds ago. The 90'000
    // used below is 25 hours, an hour past the 86'400 seconds of a day.
    auto age = [](const fs::path& p, long seconds) {
        timespec t{::time(nullptr) - seconds, 0};
        timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    age(cache / "old.txt", 90'000);
    age(cache / "old-folder", 90'000);
    start();
    // Commands are served once the set-up steps have run.
    EXPECT_EQ(server->call("ai_load_memories", {{"dir", "/w"}}).body, "[]");
    EXPECT_FALSE(fs::exists(cache / "old.txt"));
    EXPECT_TRUE(fs::exists(cache / "new.txt"));
    // The folder is as old as the deleted file, yet it stays: the clean-up takes files, not
    // folders.
    EXPECT_TRUE(fs::exists(cache / "old-folder"));
}

}  // namespace
