// The file-backed memory store: opening and rebuilding, saving and eviction,
// search order, and ids that must never become paths.

#include "ai/memory/memory_store.hpp"
#include "memory_test_support.hpp"
#include "util/set_aside.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

#include <sys/stat.h>

namespace velsor::ai::memory {
namespace {

namespace fs = std::filesystem;
using test::make_memory;
using test::read_file;
using test::write_file;

// Uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value. A failed
// open is reported and gives a null pointer. The streamed error() is evaluated only when the
// expectation fails, so it is not touched on success.
std::unique_ptr<FileMemoryStore> open_store(const fs::path& root) {
    auto store = memory_store_open(root);
    EXPECT_TRUE(store) << store.error();
    return store ? std::move(*store) : nullptr;
}

// Parses the file afresh at each call, so tests see what was written to disk and not what a store
// holds in memory. A missing file reads as empty text, which makes the parse throw.
nlohmann::json index_json(const fs::path& root) { return nlohmann::json::parse(read_file(root / "index.json")); }

// An index.json of `count` entries (a memory file is needed only for reading).
void plant_index(const fs::path& root, int count, const std::string& type, float importance, int first = 0) {
    nlohmann::json memories = nlohmann::json::object();
    // Entries already in the file are kept, so repeated calls add up: 500 entries from 0 and then
    // one from 1000 give m0 to m499 plus m1000. Reusing an id replaces its entry.
    if (fs::exists(root / "index.json")) memories = index_json(root)["memories"];
    for (int i = first; i < first + count; ++i) {
        memories["m" + std::to_string(i)] = {{"type", type}, {"importance", importance}, {"tags", nlohmann::json::array()}};
    }
    write_file(root / "index.json", nlohmann::json{{"version", 1}, {"memories", memories}}.dump());
}

TEST(MemoryStore, OpeningAnEmptyFolderWritesAnEmptyIndex) {
    test::ScratchDir dir;
    // Neither "deep" nor "memories" exists yet, so opening has to make the parents too.
    auto store = open_store(dir.path() / "deep" / "memories");
    for (const char* type : {"core", "episodic", "procedural", "semantic"}) {
        EXPECT_TRUE(fs::is_directory(dir.path() / "deep" / "memories" / type)) << type;
    }
    // The exact bytes matter here: two-space indentation, and "version" ahead of "memories", which
    // is not the alphabetical order that a plain nlohmann::json object is dumped in.
    EXPECT_EQ(read_file(dir.path() / "deep" / "memories" / "index.json"), "{\n  \"version\": 1,\n  \"memories\": {}\n}");
}

TEST(MemoryStore, MemoriesArePrivateFilesInPrivateFolders) {
    test::ScratchDir dir;
    // With this umask, newly made folders would ordinarily get 0755 and files 0644, so the private
    // modes checked below must come from the store itself. The umask belongs to the whole process,
    // hence the saved value that is put back at the end.
    const mode_t umask_before = ::umask(022);
    const fs::path root = dir.path() / "velsor" / "memories";
    // The root and one type folder exist before the open, so the test covers tightening folders
    // that are already there as well as making new ones privately.
    fs::create_directories(root / "semantic");
    fs::permissions(root, fs::perms(0755));  // as an older version left it
    auto store = open_store(root);
    auto id = store->save(make_memory("", MemoryType::Semantic, 0.5f, "the user's secret plan"));
    ASSERT_TRUE(id) << id.error();
    auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()); };
    EXPECT_EQ(mode(root), 0700u);
    for (const char* type : {"core", "episodic", "procedural", "semantic"}) EXPECT_EQ(mode(root / type), 0700u) << type;
    EXPECT_EQ(mode(root / "index.json"), 0600u);
    EXPECT_EQ(mode(root / "semantic" / (*id + ".json")), 0600u);
    ::umask(umask_before);
}

// No store elsewhere stands in: what can be read is read, and a save that
// cannot be kept fails with its error instead of answering success.
TEST(MemoryStore, AFolderThatCannotBeMadeLeavesTheStoreReadableAndItsSavesFail) {
    test::ScratchDir dir;
    // There is no index.json, so the open has to build one from this file before get("kept") can
    // find it.
    write_file(dir.path() / "semantic" / "kept.json", serialize_memory(make_memory("kept", MemoryType::Semantic, 0.5f, "old")));
    // Takes the name of a type folder, so that this one folder cannot be made while the others
    // can.
    write_file(dir.path() / "core", "a file");
    testing::internal::CaptureStderr();
    auto store = open_store(dir.path());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store);
    EXPECT_NE(err.find("[memory] Cannot create the memory folder " + (dir.path() / "core").string()), std::string::npos) << err;
    auto found = store->get("kept");
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->content, "old");
    // The failure belongs to the folder, not to the store: a core memory has nowhere to go and is
    // refused, while the semantic save below succeeds.
    auto refused = store->save(make_memory("", MemoryType::Core, 0.9f, "new"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Failed to write memory file: ")) << refused.error();
    EXPECT_TRUE(store->save(make_memory("", MemoryType::Semantic, 0.5f, "fits")));
    EXPECT_EQ(read_file(dir.path() / "core"), "a file");
}

TEST(MemoryStore, RebuildIndexesRecordsByTheirOwnIdAndType) {
    test::ScratchDir dir;
    // path() returns by value. Binding the result to a const reference keeps that temporary alive
    // until the end of the test.
    const fs::path& root = dir.path();
    // Five files, three index entries. "ok" is regular, x.json is indexed under the id "renamed"
    // that it holds, and misplaced.json under its own type "episodic" although it lies in core.
    // upper.JSON is passed over for its extension's case, and broken.json because it does not
    // parse.
    write_file(root / "core" / "ok.json", serialize_memory(make_memory("ok", MemoryType::Core, 0.9f, "a")));
    write_file(root / "core" / "x.json", serialize_memory(make_memory("renamed", MemoryType::Core, 0.9f)));
    write_file(root / "core" / "misplaced.json", serialize_memory(make_memory("misplaced", MemoryType::Episodic, 0.5f)));
    write_file(root / "core" / "upper.JSON", serialize_memory(make_memory("upper", MemoryType::Core, 0.5f)));
    write_file(root / "core" / "broken.json", "{");
    write_file(root / "index.json", "not json");

    // The list of set-aside files is not tied to one store, so other tests in the same process may
    // have added to it. Only the growth by one is checked, and the newest entry is at the back.
    const size_t before = set_aside_files().size();
    auto store = open_store(root);
    // The damaged index is kept and named, as the program's other files are.
    const auto aside = set_aside_files();
    ASSERT_EQ(aside.size(), before + 1);
    EXPECT_EQ(aside.back().file, root / "index.json");
    EXPECT_EQ(read_file(aside.back().kept_as), "not json");
    auto index = index_json(root)["memories"];
    EXPECT_EQ(index.size(), 3u);
    EXPECT_EQ(index["ok"]["type"], "core");
    EXPECT_EQ(index["renamed"]["type"], "core");
    EXPECT_EQ(index["misplaced"]["type"], "episodic");
    // Both are looked for where id and type say, and are not there.
    EXPECT_FALSE(store->get("misplaced"));
    // The index leads to core/renamed.json, which does not exist. An indexed memory whose file is
    // missing is an error, unlike an id the index does not know, for which get() succeeds with an
    // empty result.
    EXPECT_FALSE(store->get("renamed"));
    auto found = store->get("ok");
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->content, "a");
}

TEST(MemoryStore, PlantedIdsAndTypesNeverBecomePaths) {
    test::ScratchDir dir;
    const fs::path root = dir.path() / "memories";
    fs::create_directories(root / "core");
    // A valid memory file outside the store, where "../../x" would lead.
    write_file(dir.path() / "x.json", serialize_memory(make_memory("x", MemoryType::Core, 1.0f, "outside")));
    // The first entry has a bad id with a good type, the second a good id with a bad type, so each
    // check is exercised alone. From memories/core, "../../x" would lead to the x.json planted
    // above.
    write_file(root / "index.json",
               R"({"version":1,"memories":{"../../x":{"type":"core","importance":1,"tags":[]},)"
               R"("ok":{"type":"../..","importance":1,"tags":[]}}})");
    testing::internal::CaptureStderr();
    auto store = open_store(root);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[memory] Skipped index entry \"../../x\""), std::string::npos) << err;
    EXPECT_NE(err.find("[memory] Skipped index entry \"ok\""), std::string::npos) << err;
    // Bad entries are dropped one by one while the open itself succeeds, so the store is usable
    // and empty.
    EXPECT_EQ(store->size(), 0u);
    EXPECT_TRUE(store->get_core_memories()->empty());
    // The id is refused on deleting and saving as well as on loading, and the outside file must
    // still hold its text afterwards.
    EXPECT_FALSE(store->delete_memory("../../x"));
    EXPECT_FALSE(store->save(make_memory("../../x", MemoryType::Core, 1.0f)));
    EXPECT_EQ(read_file(dir.path() / "x.json").find("outside") != std::string::npos, true);

    // The same id inside a memory file is left out of a rebuild.
    fs::remove(root / "index.json");
    // The file name is harmless and the bad id is only in the content, so a rebuild that checked
    // names alone would let it in.
    write_file(root / "core" / "evil.json", serialize_memory(make_memory("../../x", MemoryType::Core, 1.0f)));
    testing::internal::CaptureStderr();
    auto rebuilt = open_store(root);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[memory] Skipped memory file with id \"../../x\""), std::string::npos) << err;
    EXPECT_EQ(rebuilt->size(), 0u);
}

TEST(MemoryStore, SaveMakesAUuidAndKeepsOneFilePerId) {
    test::ScratchDir dir;
    auto store = open_store(dir.path());
    auto id = store->save(make_memory("", MemoryType::Semantic, 0.5f));
    ASSERT_TRUE(id) << id.error();
    // An empty id asks the store to make one. The pattern is that of a version 4 UUID: the third
    // group begins with 4 and the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << *id;
    EXPECT_TRUE(fs::exists(dir.path() / "semantic" / (*id + ".json")));

    ASSERT_TRUE(store->save(make_memory("same", MemoryType::Episodic, 0.5f)));
    // Saving a known id under another type moves the memory instead of adding one, so the size is
    // 2: the generated id and "same".
    ASSERT_TRUE(store->save(make_memory("same", MemoryType::Core, 0.6f)));
    EXPECT_EQ(store->size(), 2u);
    EXPECT_EQ(index_json(dir.path())["memories"]["same"]["type"], "core");
    // The copy in the old type's folder would come back with a rebuild.
    EXPECT_FALSE(fs::exists(dir.path() / "episodic" / "same.json"));
    // Without an index, the reopened store has only the files to go by. A leftover episodic copy
    // would then compete with the core one for the same id.
    fs::remove(dir.path() / "index.json");
    auto reopened = open_store(dir.path());
    EXPECT_EQ(index_json(dir.path())["memories"]["same"]["type"], "core");
}

// Two stores on one folder, as two running copies of the program hold: each
// change applies to the index as the file holds it, so neither undoes the other's.
TEST(MemoryStore, TwoStoresOnOneFolderKeepEachOthersChanges) {
    test::ScratchDir dir;
    auto a = open_store(dir.path());
    // Opened before either save, so neither store has seen the other's memory when it makes its
    // own change.
    auto b = open_store(dir.path());
    ASSERT_TRUE(a->save(make_memory("from-a", MemoryType::Semantic, 0.5f)));
    ASSERT_TRUE(b->save(make_memory("from-b", MemoryType::Semantic, 0.5f)));
    // This store opened before "from-b" existed. If it wrote out only the entries it knew, this
    // update would drop "from-b" from the file.
    ASSERT_TRUE(a->update_importance("from-a", 0.9f));
    EXPECT_TRUE(index_json(dir.path())["memories"].contains("from-b"));
    // "from-a" was saved through the other store, and deleting it here still works because the
    // index file is consulted.
    ASSERT_TRUE(b->delete_memory("from-a"));
    const auto memories = index_json(dir.path())["memories"];
    EXPECT_FALSE(memories.contains("from-a"));
    EXPECT_TRUE(memories.contains("from-b"));
    EXPECT_EQ(open_store(dir.path())->size(), 1u);
}

TEST(MemoryStore, EvictionRemovesOnlyTheLeastImportantEpisodicMemories) {
    struct Case {
        const char* name;
        int filler;          // semantic entries already there
        int candidates;      // episodic entries of importance 0.05 + i/100
        Memory saved;
        size_t expected_size;
        // Whether the new memory's own file is still there after the save that may have evicted
        // it.
        bool saved_survives;
    };
    // An index over 500 entries sheds up to ten episodic ones. 500 + 1 drops the new memory
    // itself, leaving 500. 505 + 1 has no episodic entry, so 506 stay. 506 + 3 + 1 = 510 loses its
    // only three candidates, leaving 507. 489 + 20 + 1 = 510 loses ten, leaving 500. In the last
    // case importance 0.3 is enough to be spared, so 501 stay.
    const Case cases[] = {
        {"the new memory itself", 500, 0, make_memory("new", MemoryType::Episodic, 0.1f), 500, false},
        {"no candidates", 505, 0, make_memory("new", MemoryType::Semantic, 0.1f), 506, true},
        {"all three candidates", 506, 3, make_memory("new", MemoryType::Semantic, 0.9f), 507, true},
        {"ten of twenty", 489, 20, make_memory("new", MemoryType::Semantic, 0.9f), 500, true},
        {"a decay memory stays", 500, 0, make_memory("new", MemoryType::Episodic, 0.3f), 501, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        fs::create_directories(dir.path() / "episodic");
        plant_index(dir.path(), c.filler, "semantic", 0.5f);
        for (int i = 0; i < c.candidates; ++i) {
            // Importance rises with the number: m1000 has 0.05, m1009 has 0.14 and m1019 has 0.24,
            // so the order of eviction is known and all of them lie below the 0.3 that is spared.
            plant_index(dir.path(), 1, "episodic", 0.05f + static_cast<float>(i) / 100.0f, 1000 + i);
            // These files hold no importance at all, so the choice of what to evict has to come
            // from the index. They are there to show that an evicted entry's file goes with it.
            write_file(dir.path() / "episodic" / ("m" + std::to_string(1000 + i) + ".json"), "{}");
        }
        auto store = open_store(dir.path());
        auto id = store->save(c.saved);
        ASSERT_TRUE(id) << id.error();
        // The save answers with the id even in the case where the new memory is evicted at once,
        // so success does not promise that the memory is still stored.
        EXPECT_EQ(*id, "new");
        EXPECT_EQ(store->size(), c.expected_size);
        // The count in the store and the count in the file are checked separately, since an
        // eviction has to reach both.
        EXPECT_EQ(index_json(dir.path())["memories"].size(), c.expected_size);
        EXPECT_EQ(fs::exists(memory_file_path(dir.path(), memory_type_name(c.saved.memory_type), "new")), c.saved_survives);
        if (c.candidates == 20) {
            // The ten lowest (m1000..m1009) went, files included; m1010 on stayed.
            EXPECT_FALSE(fs::exists(dir.path() / "episodic" / "m1009.json"));
            EXPECT_TRUE(fs::exists(dir.path() / "episodic" / "m1010.json"));
            EXPECT_TRUE(index_json(dir.path())["memories"].contains("m1010"));
        }
    }
}

TEST(MemoryStore, SearchOrdersByImportanceThenNewestAccess) {
    test::ScratchDir dir;
    auto store = open_store(dir.path());
    // The last argument is the access time. Three memories share importance 0.8 and differ only in
    // that time, so the order newer (30), new (20), old (10) comes from the tie-break alone, and
    // "low" follows because of its importance.
    ASSERT_TRUE(store->save(make_memory("low", MemoryType::Semantic, 0.2f, "the Database layer", 10)));
    ASSERT_TRUE(store->save(make_memory("old", MemoryType::Core, 0.8f, "databases everywhere", 10)));
    ASSERT_TRUE(store->save(make_memory("new", MemoryType::Procedural, 0.8f, "no match here", 20)));
    ASSERT_TRUE(store->save(make_memory("newer", MemoryType::Episodic, 0.8f, "DATABASE", 30)));

    auto ids = [](const std::vector<Memory>& ms) {
        std::vector<std::string> out;
        for (const auto& m : ms) out.push_back(m.id);
        return out;
    };
    EXPECT_EQ(ids(*store->search("", 10)), (std::vector<std::string>{"newer", "new", "old", "low"}));
    // Matching ignores case on both sides and finds parts of words: "DATABASE" hits "Database",
    // "databases" and "DATABASE". An empty query, as above, matches everything.
    EXPECT_EQ(ids(*store->search("DATABASE", 10)), (std::vector<std::string>{"newer", "old", "low"}));
    // The limit is applied after sorting, so it cuts off the least important hit.
    EXPECT_EQ(ids(*store->search("database", 2)), (std::vector<std::string>{"newer", "old"}));
    EXPECT_TRUE(store->search("", 0)->empty());
    EXPECT_EQ(ids(*store->get_core_memories()), std::vector<std::string>{"old"});
}

TEST(MemoryStore, MissingIdsAndImportanceUpdates) {
    test::ScratchDir dir;
    auto store = open_store(dir.path());
    // The result has two layers: the outer one says that the lookup worked, the inner one that
    // there is no such memory. Updating or deleting an unknown id is an error instead.
    auto none = store->get("nope");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(store->update_importance("nope", 0.5f).error(), "Memory not found: nope");
    EXPECT_EQ(store->delete_memory("nope").error(), "Memory not found: nope");

    ASSERT_TRUE(store->save(make_memory("m", MemoryType::Core, 0.5f, "x", 42)));
    // A value above 1 is stored as given, without clamping, in the memory file and in the index.
    ASSERT_TRUE(store->update_importance("m", 1.5f));
    auto m = store->get("m");
    ASSERT_TRUE(m && *m);
    EXPECT_EQ((*m)->importance, 1.5f);
    // Neither the update nor the get() counts as an access, so the time and the counter keep their
    // saved values.
    EXPECT_EQ((*m)->accessed_at, 42);
    EXPECT_EQ((*m)->access_count, 0);
    // 1.5 has an exact binary form, so the stored float equals this double. A value such as 0.9
    // would not compare equal.
    EXPECT_EQ(index_json(dir.path())["memories"]["m"]["importance"], 1.5);

    ASSERT_TRUE(store->delete_memory("m"));
    EXPECT_FALSE(fs::exists(dir.path() / "core" / "m.json"));
    EXPECT_TRUE(index_json(dir.path())["memories"].empty());
}

TEST(MemoryStore, AnIndexOfAnotherVersionIsKept) {
    test::ScratchDir dir;
    write_file(dir.path() / "index.json", R"({"version":2,"memories":{}})");
    auto store = open_store(dir.path());
    // The save makes the store write the index again. Its version must come through that rewrite
    // as 2 and not be reset to the 1 that a new index gets.
    ASSERT_TRUE(store->save(make_memory("a", MemoryType::Core, 0.5f)));
    EXPECT_EQ(index_json(dir.path())["version"], 2);
}

}  // namespace
}  // namespace velsor::ai::memory
