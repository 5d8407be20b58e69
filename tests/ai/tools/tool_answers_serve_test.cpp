// What the file tools answer is what happened, as the model meets it: the
// real program in --serve mode, a scripted chat service issuing the calls,
// each result read back from the service's next request, and the files on
// disk after. The tasks act on what the earlier answers said, one chat per
// step, as a model would.

#include "chat_script.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include <sys/stat.h>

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

json replace_line(uint64_t line, const std::string& content) {
    return json::array({{{"action", "replace"}, {"line_start", line}, {"line_end", line}, {"content", content}}});
}

constexpr const char* kCutNotice = "(first 50 matches; more exist — narrow the search)";
constexpr const char* kCr = "# Title\r\rfirst para\r\rsecond para\r";

// A user's folder: a typo in a subfolder's README, 223 TODO lines in five
// files, 60 notes, a file of CR line ends, a link inside and one outside.
struct Folder {
    TempDir dir, data;
    stdfs::path root{dir.path()};
    Folder() {
        put(root / "README.md", "# Project\nthe guide starts here\n");
        put(root / "docs/README.md", "# Docs\nteh guide starts here\n");
        for (int file = 0, item = 0; file < 5; ++file) {
            std::string text = "# Part " + std::to_string(file) + "\n";
            for (int i = 0; i < (file < 4 ? 45 : 43); ++i) text += "- TODO item " + std::to_string(++item) + "\n";
            put(root / "plan" / ("part" + std::to_string(file) + ".md"), text);
        }
        for (int i = 0; i < 60; ++i) put(root / "notes" / ("note-" + std::to_string(100 + i) + ".md"), "n\n");
        put(root / "old-mac.md", kCr);
        put(root / "real.md", "one\ntwo\n");
        stdfs::create_symlink("../real.md", root / "docs/link.md");
        stdfs::create_symlink("/etc/hostname", root / "away.md");
    }
    std::string at(const std::string& relative) const { return (root / relative).native(); }
    std::string text(const std::string& relative) const { return read_whole_file(root / relative); }
};

// The program with one chat per step; each step's calls, then "done".
class Model {
public:
    explicit Model(const Folder& folder)
        : m_folder(folder),
          m_server(VELSOR_BINARY, {}, {{"LOCALAPPDATA", folder.data.path()}, {"HOME", folder.data.path()}}) {
        EXPECT_TRUE(m_fake.started());
        EXPECT_TRUE(m_server.started()) << m_server.process().stderr_text();
        m_events = std::make_unique<EventStream>(m_server.base_url(), m_server.token());
        EXPECT_TRUE(m_events->wait_connected(5s));
    }

    ServeInstance& server() { return m_server; }
    EventStream& events() { return *m_events; }

    std::vector<std::string> step(const ToolCalls& tool_calls) {
        m_fake.reset();
        m_fake.script(script_in_rounds(tool_calls, 3));
        json args = chat_args("answers-" + std::to_string(++m_chats), m_folder.root.native(), m_fake);
        const HttpReply reply = m_server.call("ai_chat", args);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return results_of_all(m_fake, tool_calls);
    }
    std::string step(const std::string& tool, const json& args) { return step(ToolCalls{{tool, args}}).front(); }

    size_t open_requests() {
        size_t count = 0;
        for (const auto& e : m_events->events()) count += e.name == "open-file-request";
        return count;
    }

private:
    const Folder& m_folder;
    ChatFake m_fake;
    ServeInstance m_server;
    std::unique_ptr<EventStream> m_events;
    int m_chats = 0;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ToolAnswers, EachAnswerSaysWhatHappenedAndTheFilesEndSo) {
    Folder folder;
    Model model(folder);

    struct Case {
        const char* name;
        std::string tool;
        json args;
        std::function<bool(const std::string&)> answer_holds;
    };
    const auto is = [](std::string expected) { return [expected](const std::string& got) { return got == expected; }; };
    const auto starts = [](std::string expected) {
        return [expected](const std::string& got) { return got.starts_with(expected); };
    };
    const Case cases[] = {
        {"a hit below a subfolder names it from the workspace", "grep_files",
         {{"dir", "docs"}, {"pattern", "teh"}}, is("docs/README.md:2: teh guide starts here")},
        {"a name below a subfolder the same", "search_files", {{"dir", "docs"}, {"query", "readme"}},
         is("docs/README.md")},
        {"a name from a nested start", "search_files", {{"dir", "./notes/"}, {"query", "note-159"}},
         is("notes/note-159.md")},
        {"223 hits: 50 shown and the cut told", "grep_files", {{"dir", "."}, {"pattern", "todo"}},
         [](const std::string& got) { return got.ends_with(std::string("\n") + kCutNotice) && lines_of(got).size() == 51; }},
        {"60 names: 50 shown and the cut told", "search_files", {{"dir", "notes"}, {"query", "note"}},
         [](const std::string& got) {
             std::vector<std::string> names = lines_of(got);
             return names.size() == 51 && std::all_of(names.begin(), names.end() - 1, [](const std::string& name) {
                        return name.starts_with("notes/note-");
                    }) && names.back() == "(first 50 names; more exist — narrow the search)";
         }},
        {"45 hits are the whole list", "grep_files", {{"dir", "plan"}, {"pattern", "todo"}, {"file_pattern", "part0.md"}},
         [](const std::string& got) { return lines_of(got).size() == 45 && got.ends_with("plan/part0.md:46: - TODO item 45"); }},
        {"a CR-only file read whole", "read_file", {{"path", "old-mac.md"}}, is(kCr)},
        {"a CR-only file's lines found", "grep_files", {{"dir", "."}, {"pattern", "second"}, {"file_pattern", "old-mac.md"}},
         is("old-mac.md:5: second para")},
        {"a CR-only file edited at line 3", "edit_file", {{"path", "old-mac.md"}, {"edits", replace_line(3, "first paragraph")}},
         starts("File edited: " + folder.at("old-mac.md") + " (5 -> 5 lines)\nReplaced lines 3-3")},
        {"a folder path makes the folder", "write_file", {{"path", "newfolder/"}, {"content", ""}},
         is("Folder created: " + folder.at("newfolder") + " ('newfolder/' ends in '/', so it names a folder; no file was written)")},
        {"and a file goes into it", "write_file", {{"path", "newfolder/a.md"}, {"content", "# a\n"}},
         is("File written: " + folder.at("newfolder/a.md") + " (4 bytes)")},
        {"a folder path with content writes nothing", "write_file", {{"path", "other/"}, {"content", "x"}},
         starts("Failed to write file: 'other/' ends in '/', so it names a folder")},
        {"a file's name as a folder's", "read_file", {{"path", "real.md/"}},
         is("Error: Not a directory: 'real.md/' ends in '/', but " + folder.at("real.md") + " is a file")},
        {"a missing file is not opened", "open_file", {{"path", "missing.md"}},
         is("Error: File does not exist: " + folder.at("missing.md"))},
        {"an edit through a link inside edits its target", "edit_file",
         {{"path", "docs/link.md"}, {"edits", replace_line(2, "TWO")}},
         is("File edited: " + folder.at("real.md") +
            " (2 -> 2 lines) ('docs/link.md' is a link: its target was written, the link kept)\nReplaced lines 2-2 (1 lines -> 1 lines)")},
        {"a write through it the same", "write_file", {{"path", "docs/link.md"}, {"content", "ONE\nTWO\nthree\n"}},
         is("File written: " + folder.at("real.md") + " (14 bytes) ('docs/link.md' is a link: its target was written, the link kept)")},
        {"a link out of the workspace stays refused", "write_file", {{"path", "away.md"}, {"content", "x"}},
         is("Access denied: path 'away.md' is outside the current workspace.")},
    };
    ToolCalls tool_calls;
    for (const auto& c : cases) tool_calls.push_back({c.tool, c.args});
    const std::vector<std::string> results = model.step(tool_calls);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_TRUE(cases[i].answer_holds(results[i])) << cases[i].name << "\n" << results[i];

    EXPECT_EQ(folder.text("old-mac.md"), "# Title\r\rfirst paragraph\r\rsecond para\r");
    EXPECT_TRUE(stdfs::is_directory(folder.root / "newfolder"));
    EXPECT_EQ(folder.text("newfolder/a.md"), "# a\n");
    EXPECT_FALSE(stdfs::exists(folder.root / "other"));
    EXPECT_EQ(model.open_requests(), 0u);
    EXPECT_TRUE(stdfs::is_symlink(folder.root / "docs/link.md"));
    EXPECT_EQ(folder.text("real.md"), "ONE\nTWO\nthree\n");
    EXPECT_TRUE(stdfs::is_symlink(folder.root / "away.md"));
}

// The hit's path and line, as the model reads them from "path:line: text".
std::pair<std::string, uint64_t> hit_place(const std::string& hit) {
    std::smatch found;
    EXPECT_TRUE(std::regex_search(hit, found, std::regex("^([^:]+):([0-9]+): "))) << hit;
    return {found[1], std::stoull(found[2])};
}

TEST(ToolAnswers, TasksActingOnEarlierAnswersEndAsTheUserAsked) {
    Folder folder;
    Model model(folder);

    // "Fix the typo in the docs": the hit is edited where it names.
    const auto [path, line] = hit_place(model.step("grep_files", {{"dir", "docs"}, {"pattern", "teh"}}));
    EXPECT_TRUE(model.step("edit_file", {{"path", path}, {"edits", replace_line(line, "the guide starts here")}})
                    .starts_with("File edited: " + folder.at("docs/README.md")));
    EXPECT_EQ(folder.text("docs/README.md"), "# Docs\nthe guide starts here\n");
    EXPECT_EQ(folder.text("README.md"), "# Project\nthe guide starts here\n");

    // "List every TODO in todo.md": told of the cut, the model narrows the search file by file.
    EXPECT_TRUE(model.step("grep_files", {{"dir", "."}, {"pattern", "TODO"}}).ends_with(kCutNotice));
    ToolCalls narrower;
    for (int file = 0; file < 5; ++file)
        narrower.push_back({"grep_files", {{"dir", "plan"}, {"pattern", "TODO"}, {"file_pattern", "part" + std::to_string(file) + ".md"}}});
    std::string list;
    for (const std::string& hits : model.step(narrower)) {
        EXPECT_EQ(hits.find("more exist"), std::string::npos) << hits;
        for (const std::string& hit : lines_of(hits)) list += hit.substr(hit.find("- TODO")) + "\n";
    }
    EXPECT_TRUE(model.step("write_file", {{"path", "todo.md"}, {"content", list}}).starts_with("File written:"));
    EXPECT_EQ(lines_of(folder.text("todo.md")).size(), 223u);
    EXPECT_EQ(lines_of(folder.text("todo.md")).back(), "- TODO item 223");

    // "Make the title plain": a file of CR line ends keeps its paragraphs and its line ends.
    EXPECT_EQ(model.step("read_file", {{"path", "old-mac.md"}}), kCr);
    EXPECT_TRUE(model.step("edit_file", {{"path", "old-mac.md"}, {"edits", replace_line(1, "Title")}})
                    .starts_with("File edited: " + folder.at("old-mac.md") + " (5 -> 5 lines)"));
    EXPECT_EQ(folder.text("old-mac.md"), "Title\r\rfirst para\r\rsecond para\r");

    // "Make a folder for drafts and a first draft in it".
    EXPECT_TRUE(model.step("write_file", {{"path", "drafts/"}, {"content", ""}}).starts_with("Folder created:"));
    EXPECT_TRUE(model.step("write_file", {{"path", "drafts/first.md"}, {"content", "# First\n"}}).starts_with("File written:"));
    EXPECT_EQ(folder.text("drafts/first.md"), "# First\n");

    // "Show me the report": there is none, so it is written first and then shown.
    EXPECT_TRUE(model.step("open_file", {{"path", "report.md"}}).starts_with("Error: File does not exist"));
    EXPECT_EQ(model.open_requests(), 0u);
    const auto answers = model.step({{"write_file", {{"path", "report.md"}, {"content", "# Report\n"}}},
                                     {"open_file", {{"path", "report.md"}}}});
    EXPECT_EQ(answers[1], "Opened file: " + folder.at("report.md"));
    EXPECT_TRUE(model.events().wait_until(
        [](const auto& seen) {
            return std::count_if(seen.begin(), seen.end(), [](const auto& e) { return e.name == "open-file-request"; }) == 1;
        },
        10s));

    // "Add a line to the linked note": its target changes, the link stays.
    EXPECT_EQ(model.step("read_file", {{"path", "docs/link.md"}}), "one\ntwo\n");
    EXPECT_TRUE(model.step("edit_file", {{"path", "docs/link.md"},
                                         {"edits", json::array({{{"action", "insert"}, {"line_start", 3}, {"content", "three"}}})}})
                    .starts_with("File edited: " + folder.at("real.md") + " (2 -> 3 lines)"));
    EXPECT_EQ(folder.text("real.md"), "one\ntwo\nthree\n");
    EXPECT_TRUE(stdfs::is_symlink(folder.root / "docs/link.md"));
}

// The index of the open folder answers for what the assistant itself just
// wrote, and for what it changed, without the folder being opened again.
TEST(ToolAnswers, KnowledgeSearchFindsWhatTheAssistantJustWrote) {
    Folder folder;
    Model model(folder);
    ASSERT_EQ(model.server().call("bm25_init", {{"dir", folder.root.native()}}).status, 200);
    EXPECT_EQ(model.step("search_knowledge", {{"query", "zebracorn"}}), "No relevant content found.");
    const auto answers = model.step({{"write_file", {{"path", "notes/zoo.md"}, {"content", "# Zoo\nthe zebracorn grazes\n"}}},
                                     {"search_knowledge", {{"query", "zebracorn"}}},
                                     {"edit_file", {{"path", "notes/zoo.md"}, {"edits", replace_line(2, "the okapi grazes")}}},
                                     {"search_knowledge", {{"query", "zebracorn"}}},
                                     {"search_knowledge", {{"query", "okapi"}}}});
    EXPECT_EQ(answers[1], "[1] notes/zoo.md:1-2\n# Zoo\nthe zebracorn grazes");
    EXPECT_EQ(answers[3], "No relevant content found.");
    EXPECT_EQ(answers[4], "[1] notes/zoo.md:1-2\n# Zoo\nthe okapi grazes");
}

// The texts of every snapshot the program keeps, however many there are.
std::vector<std::string> kept_texts(const stdfs::path& data) {
    std::vector<std::string> texts;
    for (const auto& entry : stdfs::recursive_directory_iterator(data))
        if (entry.path().extension() == ".snap") texts.push_back(read_whole_file(entry.path()));
    return texts;
}

constexpr const char* kMark = "\xEF\xBB\xBF";

// A file is the user's, with what its bytes carry besides the text: its other
// names (the same note in two folders), its mode, its byte-order mark and its
// line ends stay as they were whichever tool writes it, and the old text of a
// file written in place is in its history first. A file with none of these is
// written as it always was.
TEST(ToolAnswers, WritesKeepTheFilesNamesModeMarkAndLineEnds) {
    Folder folder;
    const stdfs::path& root = folder.root;
    put(root / "a/note.md", "old note\n");
    stdfs::create_directories(root / "b");
    stdfs::create_hard_link(root / "a/note.md", root / "b/note.md");
    ::chmod((root / "a/note.md").c_str(), 0640);
    put(root / "a/edited.md", "one\ntwo\n");
    stdfs::create_hard_link(root / "a/edited.md", root / "b/edited.md");
    put(root / "win.md", std::string(kMark) + "# Win\r\nold\r\n");
    put(root / "win-edit.md", std::string(kMark) + "# Win\r\nold\r\n");
    put(root / "plain.md", "# Plain\nold\n");
    put(root / "unix.md", "old\n");
    Model model(folder);
    struct stat plain_before;
    ASSERT_EQ(::stat((root / "plain.md").c_str(), &plain_before), 0);

    const std::vector<std::string> results = model.step(ToolCalls{
        {"write_file", {{"path", "a/note.md"}, {"content", "new note\n"}}},
        {"edit_file", {{"path", "b/edited.md"}, {"edits", replace_line(2, "TWO")}}},
        {"write_file", {{"path", "win.md"}, {"content", "# Win\nnew\n"}}},
        {"edit_file", {{"path", "win-edit.md"}, {"edits", replace_line(1, "# Windows")}}},
        {"write_file", {{"path", "plain.md"}, {"content", "# Plain\nnew\n"}}},
        {"write_file", {{"path", "unix.md"}, {"content", std::string(kMark) + "a\r\nb\r\n"}}},
        {"write_file", {{"path", "fresh.md"}, {"content", std::string(kMark) + "fresh\n"}}},
    });
    const std::string in_place = " (the file has other names, hard links: it was written in place, so they show the "
                                 "new text too; its old text is in the version history)";
    EXPECT_EQ(results[0], "File written: " + folder.at("a/note.md") + " (9 bytes)" + in_place);
    EXPECT_EQ(results[1], "File edited: " + folder.at("b/edited.md") + " (2 -> 2 lines)" + in_place +
                              "\nReplaced lines 2-2 (1 lines -> 1 lines)");
    EXPECT_EQ(results[2], "File written: " + folder.at("win.md") + " (15 bytes)");
    EXPECT_TRUE(results[3].starts_with("File edited: " + folder.at("win-edit.md") + " (2 -> 2 lines)\n")) << results[3];
    EXPECT_EQ(results[4], "File written: " + folder.at("plain.md") + " (12 bytes)");
    EXPECT_EQ(results[5], "File written: " + folder.at("unix.md") + " (6 bytes)");
    EXPECT_EQ(results[6], "File written: " + folder.at("fresh.md") + " (6 bytes)");

    // Both names hold the new text, still one file, its mode kept, its old text in the history.
    EXPECT_EQ(folder.text("b/note.md"), "new note\n");
    EXPECT_EQ(stdfs::hard_link_count(root / "a/note.md"), 2u);
    EXPECT_EQ(stdfs::status(root / "a/note.md").permissions() & stdfs::perms::all,
              stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
    EXPECT_EQ(folder.text("a/edited.md"), "one\nTWO\n");
    EXPECT_EQ(stdfs::hard_link_count(root / "b/edited.md"), 2u);
    const std::vector<std::string> kept = kept_texts(folder.data.path());
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "old note\n"), 1);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "one\ntwo\n"), 1);
    EXPECT_EQ(kept.size(), 2u) << "only files written in place are copied first";

    // The mark and the line ends are the file's; a file without them gets none.
    EXPECT_EQ(folder.text("win.md"), std::string(kMark) + "# Win\r\nnew\r\n");
    EXPECT_EQ(folder.text("win-edit.md"), std::string(kMark) + "# Windows\r\nold\r\n");
    EXPECT_EQ(folder.text("plain.md"), "# Plain\nnew\n");
    EXPECT_EQ(folder.text("unix.md"), "a\r\nb\r\n") << "line ends the model chose stay, a mark it sent goes";
    EXPECT_EQ(folder.text("fresh.md"), "fresh\n");
    // A file of one name is replaced by a whole new copy, as before.
    struct stat plain_after;
    ASSERT_EQ(::stat((root / "plain.md").c_str(), &plain_after), 0);
    EXPECT_NE(plain_after.st_ino, plain_before.st_ino);
}

}  // namespace
