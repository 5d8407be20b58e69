// Memory and index files: the exact text written, and what the reader refuses.

#include "ai/memory/memory_records.hpp"
#include "memory_test_support.hpp"

#include <gtest/gtest.h>

namespace velsor::ai::memory {
namespace {

using test::make_memory;

// Pins the text form of memories and of their index: the exact bytes written, what the readers
// accept, and the message given for what they refuse. Values built with make_memory go through the
// writer, while memory_text and raw literals supply input with missing, repeated or mistyped
// members. The readers hand back either a value or an error text, so a test checks which one it
// has before using it. The last test adds the disk, where a memory is found by its type's
// directory and its id.
TEST(MemoryRecords, MemoryFileTextIsPrettyInDeclaredOrder) {
    Memory m = make_memory("a1", MemoryType::Core, 0.3f, "caf\xC3\xA9 \"q\"\n\x01");
    EXPECT_EQ(serialize_memory(m),
              "{\n"
              "  \"id\": \"a1\",\n"
              "  \"content\": \"caf\xC3\xA9 \\\"q\\\"\\n\\u0001\",\n"
              "  \"memory_type\": \"core\",\n"
              "  \"importance\": 0.3,\n"
              "  \"metadata\": {\n"
              "    \"tags\": [],\n"
              "    \"source\": \"ai_assistant\",\n"
              "    \"workspace_path\": null\n"
              "  },\n"
              "  \"created_at\": 100,\n"
              "  \"accessed_at\": 100,\n"
              "  \"access_count\": 0\n"
              "}");
    MemoryIndex index;
    EXPECT_EQ(serialize_memory_index(index), "{\n  \"version\": 1,\n  \"memories\": {}\n}");
    index.memories["a1"] = IndexEntry{"core", 1.0f, "/w", {"t"}};
    EXPECT_EQ(serialize_memory_index(index),
              "{\n  \"version\": 1,\n  \"memories\": {\n    \"a1\": {\n      \"type\": \"core\",\n"
              "      \"importance\": 1.0,\n      \"workspace\": \"/w\",\n      \"tags\": [\n        \"t\"\n"
              "      ]\n    }\n  }\n}");
}

TEST(MemoryRecords, ImportanceIsTheShortestFloatText) {
    struct Case {
        float value;
        const char* text;
    };
    // Widened to double, 0.3f would print as 0.30000001192092896. The text wanted is the shortest
    // that reads back as the same float, with .0 kept on whole numbers.
    for (Case c : {Case{0.3f, "0.3"}, {1.0f, "1.0"}, {0.0f, "0.0"}, {0.86f, "0.86"}, {1.5f, "1.5"}, {0.1f, "0.1"}}) {
        EXPECT_EQ(float_text(c.value), c.text);
        Memory m = make_memory("x", MemoryType::Semantic, c.value);
        auto back = deserialize_memory(serialize_memory(m));
        ASSERT_TRUE(back) << back.error();
        // Exact equality is meant here, since the shortest text must bring back the very same
        // float.
        EXPECT_EQ(back->importance, c.value);
    }
}

// The members are pasted in the middle and must end with a comma. The frame leaves out memory_type
// and access_count, so each caller has to supply them or is testing their absence.
std::string memory_text(const std::string& members) {
    return "{\"id\":\"a\",\"content\":\"c\",\"importance\":1," + members +
           "\"metadata\":{\"tags\":[],\"source\":\"s\"},\"created_at\":5,\"accessed_at\":6}";
}

TEST(MemoryRecords, ReaderRefusesWhatIsNotAMemory) {
    struct Case {
        std::string text;
        std::string error_part;
    };
    const std::string ok_tail = "\"memory_type\":\"core\",\"access_count\":0,";
    // The value 2147483648 is one more than the largest 32-bit signed integer. "Core" is refused
    // because a file must spell the type in lower case, although memory_type_from_str takes any
    // case. A byte order mark is an error at the first column, not something to skip.
    const Case cases[] = {
        {memory_text("\"memory_type\":\"core\","), "missing field `access_count`"},
        {memory_text(ok_tail + "\"id\":\"b\","), "duplicate field `id`"},
        {memory_text("\"memory_type\":\"Core\",\"access_count\":0,"), "unknown variant `Core`"},
        {memory_text("\"memory_type\":3,\"access_count\":0,"), "expected variant identifier"},
        {memory_text("\"memory_type\":\"core\",\"access_count\":1.5,"), "expected i32"},
        {memory_text("\"memory_type\":\"core\",\"access_count\":2147483648,"), "expected i32"},
        {memory_text("\"memory_type\":\"core\",\"access_count\":null,"), "expected i32"},
        {"\xEF\xBB\xBF" + memory_text(ok_tail), "at line 1 column 1"},
        {memory_text(ok_tail) + " x", "at line 1 column"},
        {"[1]", "expected struct Memory with 8 elements"},
        {"\"text\"", "expected struct Memory"},
        {std::string(129, '[') + std::string(129, ']'), "recursion limit"},
    };
    for (const Case& c : cases) {
        auto m = deserialize_memory(c.text);
        ASSERT_FALSE(m) << c.text;
        // Only part of the message is compared, so the position in the text may change without
        // breaking a case.
        EXPECT_NE(m.error().find(c.error_part), std::string::npos) << m.error();
    }
}

TEST(MemoryRecords, ReaderAcceptsIntegersArraysAndUnknownKeys) {
    // The unknown key is ignored, and the workspace_path missing from the frame reads as no value,
    // whereas a missing access_count is an error.
    auto m = deserialize_memory(memory_text("\"memory_type\":\"core\",\"access_count\":0,\"extra\":{\"x\":1},"));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->importance, 1.0f);
    EXPECT_FALSE(m->metadata.workspace_path);
    // The importance was read from the integer 1 and is written back as 1.0, so saving a memory
    // again can change its text.
    EXPECT_NE(serialize_memory(*m).find("\"importance\": 1.0,"), std::string::npos);

    // In the array form members are taken by position in their declared order, with metadata as an
    // inner array of tags, source and workspace. The final 1, 2, 3 are created_at, accessed_at and
    // access_count.
    auto array = deserialize_memory(R"(["i","c","episodic",0.5,[["t"],"s",null],1,2,3])");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(array->metadata.tags, std::vector<std::string>{"t"});
    EXPECT_EQ(array->access_count, 3);
}

TEST(MemoryRecords, IndexKeepsItsVersionAndTheLastOfARepeatedId) {
    // A repeated id inside memories is allowed and its last entry stands, unlike a repeated member
    // such as version, which is refused below.
    auto index = deserialize_memory_index(
        R"({"version":7,"memories":{"a":{"type":"core","importance":0.1,"tags":[]},"a":{"type":"semantic","importance":0.2,"tags":[]}}})");
    ASSERT_TRUE(index) << index.error();
    EXPECT_EQ(index->version, 7u);
    ASSERT_EQ(index->memories.size(), 1u);
    EXPECT_EQ(index->memories["a"].type, "semantic");
    // The version is written back as it was read; a new index would have 1.
    EXPECT_NE(serialize_memory_index(*index).find("\"version\": 7"), std::string::npos);
    for (const char* bad : {R"({"version":-1,"memories":{}})", R"({"version":1.5,"memories":{}})",
                            R"({"version":1,"version":1,"memories":{}})"}) {
        EXPECT_FALSE(deserialize_memory_index(bad)) << bad;
    }
}

TEST(MemoryRecords, TypeFromTextIsCaseBlindButNotTrimmed) {
    EXPECT_EQ(memory_type_from_str("Core"), MemoryType::Core);
    EXPECT_EQ(memory_type_from_str("SEMANTIC"), MemoryType::Semantic);
    auto spaced = memory_type_from_str(" core");
    ASSERT_FALSE(spaced);
    // The message quotes the input untouched, so the leading blank shows up as a second blank
    // after the colon.
    EXPECT_EQ(spaced.error(), "Invalid memory type:  core");
    EXPECT_EQ(memory_type_from_str("fact").error(), "Invalid memory type: fact");
}

TEST(MemoryRecords, SafeIdsAreShortPlainNames) {
    for (const char* id : {"0b8e7c3a-6c1f-4a57-9d1e-2f3b4c5d6e7f", "note_1"}) EXPECT_TRUE(is_safe_memory_id(id)) << id;
    // These are std::string and not char pointers because of the last one: as a C string it would
    // end at the zero byte and be tested as plain "a". The 129 letters fail by length alone.
    for (std::string id : {std::string(""), std::string("../../x"), std::string("a/b"), std::string("a.json"),
                           std::string(129, 'a'), std::string("a\0b", 3)}) {
        EXPECT_FALSE(is_safe_memory_id(id)) << id;
    }
}

TEST(MemoryRecords, ReadFileReportsTheIdAndKeepsWhatTheFileSays) {
    test::ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "core");
    Memory other = make_memory("B", MemoryType::Episodic, 0.5f);
    // The file is named A and lies under core, but holds id B and type episodic. The reader
    // returns what the file says, so a caller may not assume that a memory's id or type matches
    // its path.
    test::write_file(dir.path() / "core" / "A.json", serialize_memory(other));
    auto read = read_memory_file(dir.path(), "core", "A");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->id, "B");
    EXPECT_EQ(read->memory_type, MemoryType::Episodic);

    test::write_file(dir.path() / "core" / "bad.json", "{}");
    // The id in an error is the one asked for, as the file may not hold one.
    EXPECT_EQ(read_memory_file(dir.path(), "core", "bad").error(), "Failed to parse memory bad: missing field `id`");
    EXPECT_TRUE(read_memory_file(dir.path(), "core", "none").error().starts_with("Failed to read memory none: "));
    // A lone E9 is not valid UTF-8, and that is reported as a failure to read, not to parse.
    test::write_file(dir.path() / "core" / "latin.json", "\xE9");
    EXPECT_TRUE(read_memory_file(dir.path(), "core", "latin").error().starts_with("Failed to read memory latin: "));
}

}  // namespace
}  // namespace velsor::ai::memory
