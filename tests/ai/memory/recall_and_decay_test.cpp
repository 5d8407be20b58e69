// The recall text of a chat, decay memories and the decay-cache clean-up.

#include "ai/memory/decay_memory.hpp"
#include "ai/memory/recall_text.hpp"
#include "memory_test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace velsor::ai::memory {
namespace {

namespace fs = std::filesystem;
using test::make_memory;

TEST(RecallText, SectionsComeInFixedOrderWithTheirMemoriesInInputOrder) {
    std::vector<Memory> ms = {
        make_memory("1", MemoryType::Semantic, 0.5f, "s"),  make_memory("2", MemoryType::Episodic, 0.5f, "e\nnext"),
        make_memory("3", MemoryType::Core, 0.86f, "B"),      make_memory("4", MemoryType::Procedural, 0.5f, "p"),
        make_memory("5", MemoryType::Core, 1.0f, "A"),       make_memory("6", MemoryType::Core, 0.0f, "zero"),
        make_memory("7", MemoryType::Core, 0.84f, "C"),
    };
    // A line break inside a memory is copied as it stands, without indentation or a new bullet.
    // Sections are separated by a blank line, and nothing follows the last one.
    EXPECT_EQ(format_memories_for_prompt(ms),
              "## Relevant Memories\n\n"
              "### Core Facts\n- [Core] B (importance: 0.9)\n- [Core] A (importance: 1.0)\n"
              "- [Core] zero (importance: 0.0)\n- [Core] C (importance: 0.8)\n\n"
              "### Procedures\n- [Procedural] p\n\n"
              "### Related Context\n- [Episodic] e\nnext\n\n"
              "### General Knowledge\n- [Semantic] s");
    EXPECT_EQ(format_memories_for_prompt({}), "");
    // Sections without memories lose their heading too, and no memories at all give an empty text
    // without the main heading.
    std::vector<Memory> only = {make_memory("1", MemoryType::Semantic, 0.5f, "s")};
    EXPECT_EQ(format_memories_for_prompt(only), "## Relevant Memories\n\n### General Knowledge\n- [Semantic] s");
}

TEST(RecallText, ChatRecallFiltersByFolderDropsRepeatsAndCuts) {
    test::ScratchDir dir;
    auto store = std::move(*memory_store_open(dir.path()));
    Memory mine = make_memory("b-mine", MemoryType::Core, 0.9f, "alpha mine");
    mine.metadata.workspace_path = "/w";
    // The most important memory, a core one, and a match for the query as well, so only its folder
    // can keep it out of the recall for "/w". "c-free" has no folder and is recalled for "/w" all
    // the same.
    Memory theirs = make_memory("a-theirs", MemoryType::Core, 0.95f, "alpha theirs");
    theirs.metadata.workspace_path = "/other";
    ASSERT_TRUE(store->save(mine));
    ASSERT_TRUE(store->save(theirs));
    ASSERT_TRUE(store->save(make_memory("c-free", MemoryType::Semantic, 0.5f, "alpha free")));

    // "b-mine" is both a core memory and a hit: it appears once, in id order.
    EXPECT_EQ(recall_for_chat(*store, "ALPHA", std::string("/w")),
              "## Relevant Memories\n\n### Core Facts\n- [Core] alpha mine (importance: 0.9)\n\n"
              "### General Knowledge\n- [Semantic] alpha free");
    // Without a folder nothing is filtered by folder, and a query of blanks still brings in the
    // core memories.
    EXPECT_NE(recall_for_chat(*store, "  \n", std::nullopt).find("alpha theirs"), std::string::npos);

    // Longer than the whole recall may be. It comes last among the core memories by id, so the cut
    // falls inside its run of x: 997 characters of text and "..." make 1000. Its importance of 0.1
    // does not keep it out, as it is a core memory.
    ASSERT_TRUE(store->save(make_memory("d-long", MemoryType::Core, 0.1f, std::string(1200, 'x'))));
    std::string cut = recall_for_chat(*store, " ", std::nullopt);
    EXPECT_EQ(cut.size(), 1000u);
    EXPECT_TRUE(cut.ends_with("x..."));
}

TEST(DecayMemory, ContentTagsAndSize) {
    struct Case {
        std::string summary;
        uint64_t size;
        std::string content;
    };
    // Sizes are rounded to the nearest KB of 1024 bytes: 33'279 is just under 32.5 and gives 32,
    // 33'281 is just over and gives 33. There is no larger unit, so 1'048'576 bytes read as
    // 1024KB. A summary takes the place of the "produced large output" wording.
    const Case cases[] = {
        {"", 32'769, "Tool 'grep files' produced large output (32KB), saved to decay cache."},
        {"", 33'279, "Tool 'grep files' produced large output (32KB), saved to decay cache."},
        {"", 33'281, "Tool 'grep files' produced large output (33KB), saved to decay cache."},
        {"Found ~4 matches.", 1'048'576, "Tool 'grep files': Found ~4 matches. Output was 1024KB, saved to decay cache."},
    };
    for (const Case& c : cases) {
        Memory m = decay_memory(c.summary, "grep files", c.size, 77);
        EXPECT_EQ(m.content, c.content);
        EXPECT_EQ(m.metadata.tags, (std::vector<std::string>{"decay:grep files", "auto-decay"}));
        EXPECT_EQ(m.metadata.source, "auto-decay");
        EXPECT_FALSE(m.metadata.workspace_path);
        EXPECT_EQ(m.memory_type, MemoryType::Episodic);
        // This value matters to the store: its eviction spares an episodic memory of importance
        // 0.3 but removes one of 0.1.
        EXPECT_EQ(m.importance, 0.3f);
        EXPECT_EQ(m.created_at, 77);
        EXPECT_EQ(m.accessed_at, 77);
    }
}

TEST(DecayMemory, TaskSavesAndReportsAFailedSaveOnStandardError) {
    test::ScratchDir dir;
    // The task takes shared ownership, so the unique_ptr from opening is turned into a shared_ptr
    // here.
    std::shared_ptr<MemoryStore> store(std::move(*memory_store_open(dir.path())));
    save_decay_memory_task("", "read_file", store, 40'000);
    auto saved = store->search("read_file", 5);
    ASSERT_EQ(saved->size(), 1u);
    // The length of a UUID in text, 32 hex digits and 4 hyphens, which shows that the task left
    // the choice of id to the store.
    EXPECT_EQ(saved->front().id.size(), 36u);

    // Puts a file where the folder was while the store is open, so the next save fails on writing
    // its memory file. The task has no result to return, and standard error is where the failure
    // shows.
    fs::remove_all(dir.path() / "episodic");
    test::write_file(dir.path() / "episodic", "not a folder");
    testing::internal::CaptureStderr();
    save_decay_memory_task("", "read_file", store, 40'000);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("[ai:decay] failed to save decay memory: Failed to write memory file: ")) << err;
    // One line break in all: the message is a single line, and it is reported once.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// Ages are counted back from the same `now` that the clean-up is given, so the one-second margins
// below do not depend on how long the test takes.
void set_age(const fs::path& p, std::chrono::system_clock::time_point now, std::chrono::seconds age) {
    // utimensat wants whole seconds and the remaining nanoseconds apart: 1'500'000'000 ns becomes
    // 1 s and 500'000'000 ns.
    auto t = std::chrono::duration_cast<std::chrono::nanoseconds>((now - age).time_since_epoch()).count();
    timespec times[2] = {{t / 1'000'000'000, t % 1'000'000'000}, {t / 1'000'000'000, t % 1'000'000'000}};
    // AT_SYMLINK_NOFOLLOW sets the time of a link itself. Without it, ageing "old-link" would
    // change target.txt instead.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(DecayCache, CleanUpDeletesFilesOlderThanADayOnly) {
    test::ScratchDir dir;
    const fs::path cache = dir.path() / "decay-cache";
    auto now = std::chrono::system_clock::now();
    test::write_file(cache / "old.txt", "x");
    test::write_file(cache / "young.txt", "x");
    test::write_file(cache / "sub" / "inner.txt", "x");
    test::write_file(dir.path() / "target.txt", "kept");
    fs::create_symlink(dir.path() / "target.txt", cache / "old-link");
    // One second past the day of 86'400 seconds, and the next file one second short of it.
    set_age(cache / "old.txt", now, std::chrono::seconds(86'401));
    set_age(cache / "young.txt", now, std::chrono::seconds(86'399));
    // Aged only after inner.txt was written, because creating an entry sets the folder's
    // modification time anew.
    set_age(cache / "sub", now, std::chrono::seconds(200'000));
    set_age(cache / "old-link", now, std::chrono::seconds(200'000));
    // The target is old too, so its survival shows that the clean-up removes the link without
    // following it to the file.
    set_age(dir.path() / "target.txt", now, std::chrono::seconds(200'000));

    clean_decay_cache(cache, now);
    EXPECT_FALSE(fs::exists(cache / "old.txt"));
    EXPECT_TRUE(fs::exists(cache / "young.txt"));
    EXPECT_TRUE(fs::exists(cache / "sub" / "inner.txt"));
    // symlink_status looks at the link itself, where a plain exists() would answer for the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "old-link")));
    EXPECT_TRUE(fs::exists(dir.path() / "target.txt"));

    // A cache folder that does not exist is no error, and the clean-up does not create it.
    clean_decay_cache(dir.path() / "missing", now);
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace velsor::ai::memory
