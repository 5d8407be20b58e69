// Data folder, settings bytes and the atomic write; debug log; environment.

#include "util/data_dir.hpp"
#include "util/debug_log.hpp"
#include "util/set_aside.hpp"
#include "settings/settings.hpp"
#include "app/system_env.hpp"
#include "support/scoped_env.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

using namespace velsor;
using nlohmann::json;

namespace {

using test::ScopedEnv;

// Calls the functions in the test's own process: the lookup of the data folder, loading, saving
// and changing settings, the debug log and the listing of the environment. The Settings fixture
// points LOCALAPPDATA at a temporary folder, so its load, save and change calls all meet in one
// settings.json, which the tests also read and damage directly. The list of files set aside and
// the debug log belong to the process, not to a fixture. Tests therefore compare with an earlier
// count or clear the log first.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DataDir, ResolutionOrder) {
    using V = std::optional<std::string>;
    // nullopt leaves a variable unset, which differs from an empty string: an empty LOCALAPPDATA
    // wins and gives an empty path, while an unset one passes the choice on.
    struct Case {
        V local, roaming, xdg, home;
        std::string expected;
    };
    // The order is LOCALAPPDATA, APPDATA, XDG_DATA_HOME, then HOME with /.local/share added, and
    // "." when nothing is set. Each row takes away or spoils what would have won before.
    const Case cases[] = {
        {"/l", "/r", "/x", "/h", "/l"},
        {"", "/r", "/x", "/h", ""},  // empty counts as set
        {std::nullopt, "/r", "/x", "/h", "/r"},
        {std::nullopt, std::nullopt, "/x", "/h", "/x"},
        {std::nullopt, std::nullopt, "rel", "/h", "/h/.local/share"},  // a relative XDG value is ignored
        {std::nullopt, std::nullopt, "", "/h", "/h/.local/share"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "."},
        {"/bad\xFF", "/r", std::nullopt, std::nullopt, "/r"},  // not UTF-8: as if unset
    };
    for (const auto& c : cases) {
        ScopedEnv env{{"LOCALAPPDATA", c.local}, {"APPDATA", c.roaming}, {"XDG_DATA_HOME", c.xdg}, {"HOME", c.home}};
        EXPECT_EQ(data_dir().string(), c.expected);
    }
}

class Settings : public ::testing::Test {
protected:
    // Must stand before env, whose initializer asks it for the path; members are built in the
    // order they are declared.
    test::TempDir tmp;
    ScopedEnv env{{"LOCALAPPDATA", tmp.path()}};
    std::filesystem::path file() const { return std::filesystem::path(tmp.path()) / "velsor" / "settings.json"; }
};

TEST_F(Settings, StoredBytes) {
    struct Case {
        const char* value;
        const char* bytes;
    };
    // Keys are sorted by their bytes at each depth, so "Z" comes before "a" and "é" comes last.
    // Empty objects and lists stay on one line, and letters beyond ASCII are written as they are,
    // not escaped.
    const Case cases[] = {
        {R"({})", "{}"},
        {R"({"language":"en"})", "{\n  \"language\": \"en\"\n}"},
        {R"({"theme":"dark","language":"zh"})", "{\n  \"language\": \"zh\",\n  \"theme\": \"dark\"\n}"},
        {R"({"b":{"z":[],"a":{}},"a":[1,2.5,null,true],"é":"ü","Z":0})",
         "{\n  \"Z\": 0,\n  \"a\": [\n    1,\n    2.5,\n    null,\n    true\n  ],\n  \"b\": {\n    \"a\": {},\n    \"z\": []\n  },\n  \"é\": \"ü\"\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(save_settings(json::parse(c.value)));
        EXPECT_EQ(read_all(file()), c.bytes);
        EXPECT_EQ(load_settings(), json::parse(c.value));
    }
}

TEST_F(Settings, LoadNeverFails) {
    // A missing file is no error: it reads as an empty object. Loading creates the folder, open to
    // its owner alone, but not the file.
    EXPECT_EQ(load_settings(), json::object());
    EXPECT_TRUE(std::filesystem::is_directory(file().parent_path())) << "the product folder is created";
    EXPECT_FALSE(std::filesystem::exists(file()));
    struct stat st {};
    ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The interface would save its defaults over a file it cannot use: such a file
// is moved aside whole, and only an object is ever stored.
TEST_F(Settings, AFileThatIsNoRecordIsSetAsideAndOnlyAnObjectIsSaved) {
    // A comma too many, a byte that is not UTF-8, an empty file, two valid JSON values that are
    // not objects, and two objects in a row.
    const std::string damaged[] = {"{\"theme\": \"dark\",}", "{\"a\": \"\xFF\"}", "", "[1, 2]", "7", "{} {}"};
    const auto folder = file().parent_path();
    for (const auto& text : damaged) {
        SCOPED_TRACE(text);
        std::filesystem::create_directories(folder);
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
        // The list grows over the life of the process, so the check is for one entry more than
        // before and not for a fixed number.
        const size_t before = set_aside_files().size();
        // Capturing has to begin before the load, which writes its notice to stderr.
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_settings(), json::object());
        EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("[settings] "));
        EXPECT_FALSE(std::filesystem::exists(file()));
        auto moved = set_aside_files();
        ASSERT_EQ(moved.size(), before + 1);
        EXPECT_EQ(moved.back().file, file());
        EXPECT_TRUE(moved.back().kept_as.filename().string().starts_with("settings.json.corrupt-"));
        // The bytes are kept as they were, including the invalid one and the empty file.
        EXPECT_EQ(read_all(moved.back().kept_as), text);
        ASSERT_TRUE(save_settings(json{{"language", "en"}}));
        EXPECT_EQ(load_settings(), json({{"language", "en"}}));
        EXPECT_EQ(read_all(moved.back().kept_as), text) << "the copy outlives the next save";
        std::filesystem::remove(file());
    }

    // A good file is stored first, so that the last check can show that no refused value touched
    // it.
    ASSERT_TRUE(save_settings(json{{"theme", "dark"}}));
    const std::pair<json, const char*> refused[] = {
        {json(7), "a number"}, {json::array({1}), "an array"}, {json("dark"), "a string"},
        {json(nullptr), "null"}, {json(true), "a boolean"},
    };
    for (const auto& [value, kind] : refused) {
        auto saved = save_settings(value, SettingsSecrets{});
        ASSERT_FALSE(saved) << value;
        EXPECT_EQ(saved.error(), std::string("Failed to save settings: the settings must be an object, not ") + kind);
    }
    EXPECT_EQ(read_all(file()), "{\n  \"theme\": \"dark\"\n}");
}

TEST_F(Settings, AFailedWriteLeavesNothingBehindAndASuccessEndsPrivate) {
    ASSERT_TRUE(save_settings(json{{"language", "en"}}));
    // An earlier version left the file readable by others; it may hold secrets in clear.
    ::chmod(file().c_str(), 0644);
    // Saving has to end with mode 0600 even over a file that had 0644; the old file's mode must
    // not carry over. change_settings is held to the same below.
    ASSERT_TRUE(save_settings(json{{"language", "zh"}}));
    struct stat st {};
    ::stat(file().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::chmod(file().c_str(), 0644);
    ASSERT_TRUE(change_settings({.set = {{"theme", "dark"}}}, SettingsSecrets{}));
    ::stat(file().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(save_settings(json{{"language", "zh"}}));
    EXPECT_EQ(load_settings(), json({{"language", "zh"}}));

    // A folder in the file's place cannot be replaced: the error is told and no temp file stays.
    std::filesystem::remove(file());
    // The folder has something in it, so it can be neither overwritten by a file nor quietly
    // removed as an empty one.
    std::filesystem::create_directories(file() / "inside");
    auto failed = save_settings(json{{"language", "en"}});
    ASSERT_FALSE(failed);
    // 21 is EISDIR on Linux; the system's own text and number are part of the message.
    EXPECT_EQ(failed.error(), "Failed to save settings: Is a directory (os error 21)");
    // The one entry expected is the folder named settings.json itself. The lock file is left out
    // of the count, and a forgotten temporary file would make it two.
    size_t entries = 0;
    // The lock file beside it stays: it carries no bytes and is never removed.
    for (const auto& e : std::filesystem::directory_iterator(file().parent_path()))
        entries += e.exists() && e.path().filename() != "settings.json.lock";
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
    EXPECT_TRUE(std::filesystem::is_directory(file() / "inside"));
}

// A change names only its keys and records: whatever else the file holds
// (written by another window since this one read it) stays.
TEST_F(Settings, AChangeKeepsWhatItDoesNotName) {
    // The list also holds a plain string, to show that entries without an id survive each change.
    const json stored = {{"theme", "dark"},
                         {"language", "en"},
                         {"list", json::array({{{"id", "a"}, {"n", 1}}, {{"id", "b"}, {"n", 2}}, "not a record"})}};
    struct Case {
        const char* what;
        json set, items, expected;
    };
    // Builds the expected result from a copy of stored with one key changed; a null value stands
    // for the key's removal, just as it does in a change.
    auto with = [&](const char* key, json value) {
        json next = stored;
        if (value.is_null()) next.erase(key);
        else next[key] = value;
        return next;
    };
    const json a = {{"id", "a"}, {"n", 1}}, b = {{"id", "b"}, {"n", 2}};
    // Records are matched by id. A known id is replaced where it stands, so b stays second; a new
    // one goes to the end, behind the plain string. Removing "gone", which is not there, is no
    // error, and putting into a missing list creates it.
    const Case cases[] = {
        {"nothing", json::object(), json::object(), stored},
        {"one key set", {{"theme", "minimal"}}, json::object(), with("theme", "minimal")},
        {"a new key", {{"retention_days", 7}}, json::object(), with("retention_days", 7)},
        {"a key removed", {{"language", nullptr}}, json::object(), with("language", nullptr)},
        {"a record replaced", json::object(), {{"list", {{"put", {{{"id", "b"}, {"n", 3}}}}}}},
         with("list", json::array({a, {{"id", "b"}, {"n", 3}}, "not a record"}))},
        {"a record added", json::object(), {{"list", {{"put", {{{"id", "c"}}}}}}},
         with("list", json::array({a, b, "not a record", {{"id", "c"}}}))},
        {"a record removed", json::object(), {{"list", {{"remove", {"a", "gone"}}}}},
         with("list", json::array({b, "not a record"}))},
        {"a list that was not there", json::object(), {{"other", {{"put", {a}}}}}, with("other", json::array({a}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from the same file, so no case sees the change made by the one
        // before.
        ASSERT_TRUE(save_settings(stored));
        ASSERT_TRUE(change_settings({.set = c.set, .items = c.items}, SettingsSecrets{}));
        EXPECT_EQ(load_settings(), c.expected);
    }

    // A set that is no object, a record without an id, an id that is a number, and a put into
    // "theme", which holds a string.
    const std::pair<SettingsChange, const char*> refused[] = {
        {{.set = json::array()}, "the keys to set must be an object"},
        {{.items = {{"list", {{"put", {{{"n", 1}}}}}}}}, "the change of 'list' must put records with an id and remove ids"},
        {{.items = {{"list", {{"remove", {1}}}}}}, "the change of 'list' must put records with an id and remove ids"},
        {{.items = {{"theme", {{"put", {a}}}}}}, "'theme' holds a string, not a list"},
    };
    for (const auto& [change, why] : refused) {
        SCOPED_TRACE(why);
        ASSERT_TRUE(save_settings(stored));
        auto changed = change_settings(change, SettingsSecrets{});
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error(), std::string("Failed to save settings: ") + why);
        // A refused change leaves the stored file as it was; nothing is applied in part.
        EXPECT_EQ(load_settings(), stored);
    }
}

TEST(DebugLog, KeepsTheNewestFiveHundred) {
    clear_debug_log();
    EXPECT_TRUE(debug_log_entries().empty());
    // One message more than the log holds: m0 is dropped, leaving m1 to m500.
    for (int i = 0; i < 501; ++i) debug_log("info", "ai", "m" + std::to_string(i));
    auto entries = debug_log_entries();
    ASSERT_EQ(entries.size(), 500u);
    EXPECT_EQ(entries.front().message, "m1");
    EXPECT_EQ(entries.back().message, "m500");
    EXPECT_EQ(entries.back().level, "info");
    EXPECT_EQ(entries.back().module, "ai");
    // Twelve characters are the length of "14:03:07.042".
    EXPECT_EQ(entries.back().timestamp.size(), 12u);
    clear_debug_log();
    EXPECT_TRUE(debug_log_entries().empty());
    debug_log("info", "x", "after clear");
    EXPECT_EQ(debug_log_entries().size(), 1u);
    // The log is shared by the whole process, so the entry is not left for later tests.
    clear_debug_log();
}

TEST(DebugLog, TimestampsAreUtcTimeOfDayWithMilliseconds) {
    // 14:03:07 is 50587 seconds, so the second case is 50587042 ms. The large number in the third
    // is exactly 20438 days, which must fall away and leave the last millisecond of a day.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00:00.000"},
        {(14 * 3600 + 3 * 60 + 7) * 1000LL + 42, "14:03:07.042"},
        {1765843200000LL + 86'399'999, "23:59:59.999"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(debug_log_timestamp(ms), text);
}

TEST(SystemEnv, SortedByLowerCasedNameStablyAndLossy) {
    // The name ends at the first "=" after the first character: "=C:=x" gives "=C:" and "x", while
    // "=hidden" has no second "=" and is dropped, as are the empty entry and NOVALUE. Path, PATH
    // and path are equal in lower case and so keep the order they came in.
    std::string entries[] = {"TEMP=/tmp", "appdata=/a", "Path=1", "PATH=2", "path=3", "=hidden", "",
                             "B\xFF=v\xFE", "=C:=x", "NOVALUE"};
    // Pointers into entries, ended by a null pointer as in the system's own environ; entries must
    // live as long as env is used.
    std::vector<char*> env;
    for (auto& e : entries) env.push_back(e.data());
    env.push_back(nullptr);
    EnvPairs expected = {
        {"=C:", "x"},  {"appdata", "/a"}, {"B\xEF\xBF\xBD", "v\xEF\xBF\xBD"},
        {"Path", "1"}, {"PATH", "2"},     {"path", "3"},  {"TEMP", "/tmp"},
    };
    EXPECT_EQ(system_env_vars(env.data()), expected);
}

}  // namespace
