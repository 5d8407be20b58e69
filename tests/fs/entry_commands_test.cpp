/*
 * Exercises the file commands for listing, creating, renaming, copying, trashing and reading
 * against real files in a temporary folder. Each test builds its own tree, calls a command, and
 * then compares the answer or exact error text as well as what is left on disk. Three rules recur:
 * nothing existing is overwritten, links are handled as themselves and not followed, and guarded
 * names are refused whether they are the source, the destination or the target of a link. The last
 * tests cover names that are not valid UTF-8.
 */
#include "fs/fs_commands.hpp"
#include "fs_test_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace velsor::fs {
namespace {

using testing::TempDir;

TEST(ListDirectory, FoldersFirstThenLowerCaseNamesExactJson) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "b");
    std::filesystem::create_directories(dir.path() / "A");
    std::filesystem::create_directories(dir.path() / ".git");
    testing::write_bytes(dir.path() / "B.md", "");
    testing::write_bytes(dir.path() / "a.md", "");
    testing::write_bytes(dir.path() / "\xC3\x89t\xC3\xA9.md", "");  // Été sorts by été
    // Points at a folder but is expected with is_dir false, so it sorts among the files, after
    // B.md.
    std::filesystem::create_directory_symlink(dir.path() / "A", dir.path() / "c-link");
    // Comparing the dumped text fixes the key order as well as the values. Lower-casing puts a.md
    // before B.md, although "B" comes before "a" in byte order.
    EXPECT_EQ(list_directory(dir.path().native()).value().dump(),
              R"({"entries":[{"name":".git","is_dir":true},{"name":"A","is_dir":true},{"name":"b","is_dir":true},)"
              R"({"name":"a.md","is_dir":false},{"name":"B.md","is_dir":false},{"name":"c-link","is_dir":false},)"
              R"({"name":"Été.md","is_dir":false}],"truncated":false,"total":7})");
}

TEST(ListDirectory, KeepsTheFirstFiveHundredAndCountsAll) {
    for (int count : {500, 501}) {
        TempDir dir;
        std::filesystem::create_directories(dir.path() / "zz-folder");
        // Starts at 1 because the folder is already one entry. For 501 that means the folder and
        // 500 files: 500 entries are kept, truncated is true and total is 501. Exactly 500 entries
        // are not truncated.
        for (int i = 1; i < count; ++i) testing::write_bytes(dir.path() / ("f" + std::to_string(i)), "");
        auto listing = list_directory(dir.path().native()).value();
        EXPECT_EQ(listing["entries"].size(), 500u);
        EXPECT_EQ(listing["truncated"], count > 500);
        EXPECT_EQ(listing["total"], count);
        EXPECT_EQ(listing["entries"][0]["name"], "zz-folder");  // folders are never cut first
    }
}

TEST(ListDirectory, RefusesFilesAndMissingFolders) {
    TempDir dir;
    testing::write_bytes(dir.path() / "f.md", "");
    EXPECT_EQ(list_directory(dir / "f.md").error(), "Not a valid directory");
    // A missing path and a plain file give the same text, so a caller cannot tell them apart from
    // the error.
    EXPECT_EQ(list_directory(dir / "nope").error(), "Not a valid directory");
}

TEST(CreateEntries, RefuseAnythingAlreadyThereIncludingADanglingLink) {
    TempDir dir;
    ASSERT_TRUE(create_file(dir / "new.md", "# Title\n"));
    EXPECT_EQ(testing::read_bytes(dir.path() / "new.md"), "# Title\n");
    EXPECT_EQ(create_file(dir / "new.md", "").error(), "File already exists");
    ASSERT_TRUE(create_directory(dir / "sub"));
    // Each refusal names what is there.
    EXPECT_EQ(create_file(dir / "sub", "").error(), "A folder already exists with this name");
    EXPECT_EQ(create_directory(dir / "sub").error(), "Directory already exists");
    EXPECT_EQ(create_directory(dir / "new.md").error(), "A file already exists with this name");
    // Missing parents are not created: x/y does not exist, so z is refused.
    EXPECT_EQ(create_directory(dir / "x/y/z").error(), "Cannot access parent directory");
    // Nothing named .ssh exists here, so the refusal comes from the name alone.
    EXPECT_EQ(create_directory(dir / ".ssh").error(), "Permission denied");

    // Writing through a dangling link would create its target elsewhere.
    std::filesystem::create_symlink(dir.path() / "elsewhere.md", dir.path() / "dangling.md");
    // A check that follows links would report this name as free, since the link's target is
    // missing. The link itself has to be looked at before writing.
    EXPECT_EQ(create_file(dir / "dangling.md", "x").error(), "A link already exists with this name");
    EXPECT_EQ(create_directory(dir / "dangling.md").error(), "A link already exists with this name");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere.md"));
}

TEST(RenameEntry, MovesWithoutEverReplacing) {
    TempDir dir;
    testing::write_bytes(dir.path() / "a.md", "a");
    testing::write_bytes(dir.path() / "b.md", "b");
    std::filesystem::create_directories(dir.path() / "sub");
    // A plain POSIX rename would silently replace b.md, so the target has to be ruled out; both
    // contents are checked afterwards.
    EXPECT_EQ(rename_entry(dir / "a.md", dir / "b.md").error(), "Target path already exists");
    EXPECT_EQ(testing::read_bytes(dir.path() / "a.md"), "a");
    EXPECT_EQ(testing::read_bytes(dir.path() / "b.md"), "b");
    EXPECT_EQ(rename_entry(dir / "none.md", dir / "c.md").error(), "Source path does not exist");
    // The guard looks at the destination too, so an ordinary file cannot be turned into a guarded
    // one.
    EXPECT_EQ(rename_entry(dir / "a.md", dir / ".npmrc").error(), "Permission denied");
    ASSERT_TRUE(rename_entry(dir / "a.md", dir / "sub/moved.md"));
    EXPECT_EQ(testing::read_bytes(dir.path() / "sub/moved.md"), "a");
}

TEST(RenameEntry, RenamesALinkItselfAndGuardsItsTarget) {
    TempDir dir;
    testing::write_bytes(dir.path() / "real.md", "r");
    std::filesystem::create_symlink(dir.path() / "real.md", dir.path() / "link.md");
    // The link moves and its target stays where it was.
    ASSERT_TRUE(rename_entry(dir / "link.md", dir / "renamed-link.md"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "renamed-link.md"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "real.md"));

    std::filesystem::create_directories(dir.path() / ".gnupg");
    std::filesystem::create_directory_symlink(dir.path() / ".gnupg", dir.path() / "keys");
    // Neither "keys" nor "k2" is a guarded name; the refusal comes from resolving the link to
    // .gnupg.
    EXPECT_EQ(rename_entry(dir / "keys", dir / "k2").error(), "Permission denied");
}

TEST(RenameEntry, NeverMovesAFolderThatHoldsGuardedPathsAwayOrAPreparedOneIntoItsPlace) {
    TempDir dir;
    testing::write_bytes(dir.path() / "home/.config/gh/hosts.yml", "token");
    testing::write_bytes(dir.path() / "prepared/gh/hosts.yml", "planted");
    testing::write_bytes(dir.path() / "notes/etc/list.md", "x");
    testing::write_bytes(dir.path() / "notes/.config", "a file of that name");
    std::filesystem::create_directory_symlink(dir.path() / "prepared", dir.path() / "prepared-link");
    const std::string home = dir / "home";
    // Away: ~/.config/gh would be readable as ~/old-config/gh.
    EXPECT_EQ(rename_entry(home + "/.config", home + "/old-config").error(), "Permission denied");
    EXPECT_EQ(delete_to_trash(home + "/.config").error(), "Permission denied");
    // This etc folder lies below a notes folder and holds one plain file, yet it is refused as
    // well.
    EXPECT_EQ(rename_entry(dir / "notes/etc", dir / "notes/etc2").error(), "Permission denied");
    // Into its place: the planted gh/ would become ~/.config/gh.
    std::filesystem::rename(dir.path() / "home/.config", dir.path() / "kept-config");
    EXPECT_EQ(rename_entry(dir / "prepared", home + "/.config").error(), "Permission denied");
    // Moving the link would have the same effect as moving the folder, because gh/ would be
    // reachable through it.
    EXPECT_EQ(rename_entry(dir / "prepared-link", home + "/.config").error(), "Permission denied");
    // symlink_status does not follow links, so a link left behind under this name would be noticed
    // as well.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path() / "home/.config")));
    EXPECT_EQ(testing::read_bytes(dir.path() / "prepared/gh/hosts.yml"), "planted");
    // A file holds nothing below it, and other folders move as before.
    ASSERT_TRUE(rename_entry(dir / "notes/.config", dir / "notes/config.txt"));
    // The same folder that was refused as .config moves freely under a plain name: here it is the
    // destination that decides.
    ASSERT_TRUE(rename_entry(dir / "prepared", dir / "prepared-2"));
    ASSERT_TRUE(delete_to_trash(dir / "prepared-2"));
}

TEST(CopyFileToDir, PicksTheFirstFreeName) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "out");
    struct Case { const char* source; std::vector<std::string> taken; std::string expected; };
    // The number goes before the last extension, so archive.tar.gz becomes archive.tar-1.gz.
    // README has no extension, and the leading dot of .gitignore does not start one, so both get
    // the number at the end. With notes.md and notes-1.md taken, counting goes on to notes-2.md.
    const Case cases[] = {
        {"notes.md", {"notes.md", "notes-1.md"}, "notes-2.md"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar-1.gz"},
        {"README", {"README"}, "README-1"},
        {".gitignore", {".gitignore"}, ".gitignore-1"},
        {"fresh.txt", {}, "fresh.txt"},
    };
    // The cases share one out folder and files pile up in it, so a new case needs a source name
    // that no earlier case has used or produced.
    for (const Case& c : cases) {
        testing::write_bytes(dir.path() / "src" / c.source, "content");
        for (const auto& name : c.taken) testing::write_bytes(dir.path() / "out" / name, "taken");
        EXPECT_EQ(copy_file_to_dir(dir / ("src/" + std::string(c.source)), dir / "out").value(), c.expected);
        EXPECT_EQ(testing::read_bytes(dir.path() / "out" / c.expected), "content");
    }
    // Into its own folder: beside itself.
    EXPECT_EQ(copy_file_to_dir(dir / "src/README", dir / "src").value(), "README-1");
}

TEST(CopyFileToDir, NeverWritesThroughALinkAndNamesEachFault) {
    TempDir dir;
    testing::write_bytes(dir.path() / "a.md", "a");
    std::filesystem::create_directories(dir.path() / "out");
    std::filesystem::create_symlink(dir.path() / "victim.md", dir.path() / "out/a.md");
    // The dangling link counts as a taken name. Copying onto a.md would have gone through the link
    // and created victim.md.
    EXPECT_EQ(copy_file_to_dir(dir / "a.md", dir / "out").value(), "a-1.md");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "victim.md"));

    EXPECT_EQ(copy_file_to_dir(dir / "none", dir / "out").error(), "Source file does not exist");
    EXPECT_EQ(copy_file_to_dir(dir / "out", dir / "out").error(), "Source is not a file");
    EXPECT_EQ(copy_file_to_dir(dir / "a.md", dir / "none").error(), "Destination directory does not exist");
    EXPECT_EQ(copy_file_to_dir(dir / "a.md", dir / "a.md").error(), "Destination is not a directory");
    std::filesystem::create_directories(dir.path() / ".kube");
    // An ordinary file is refused because of where it would land.
    EXPECT_EQ(copy_file_to_dir(dir / "a.md", dir / ".kube").error(), "Permission denied");
}

TEST(DeleteToTrash, MovesIntoTheFreedesktopTrashWithInfo) {
    TempDir dir;
    testing::write_bytes(dir.path() / "old.md", "bye");
    testing::write_bytes(dir.path() / "folder/inner.md", "in");
    // XDG_DATA_HOME must be set before this test runs: getenv returns null for an unset variable,
    // and a path cannot be built from null.
    const std::filesystem::path trash = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    // The streamed part is evaluated only if the assertion fails, so the second delete call does
    // not run after a success; it is there to fetch the error text.
    ASSERT_TRUE(delete_to_trash(dir / "old.md")) << delete_to_trash(dir / "old.md").error();
    ASSERT_TRUE(delete_to_trash(dir / "folder"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "old.md"));
    EXPECT_EQ(testing::read_bytes(trash / "files/old.md"), "bye");
    // A folder is trashed as a whole, with its content still below it.
    EXPECT_EQ(testing::read_bytes(trash / "files/folder/inner.md"), "in");
    const std::string info = testing::read_bytes(trash / "info/old.md.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=")) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos);

    EXPECT_EQ(delete_to_trash(dir / "old.md").error(), "Path does not exist");
    std::filesystem::create_directories(dir.path() / ".aws");
    testing::write_bytes(dir.path() / ".aws/credentials", "k");
    // The file's own name is ordinary; it is refused for lying inside .aws.
    EXPECT_EQ(delete_to_trash(dir / ".aws/credentials").error(), "Permission denied");
}

TEST(DeleteToTrash, TrashesALinkNotItsTarget) {
    TempDir dir;
    testing::write_bytes(dir.path() / "real.md", "keep");
    std::filesystem::create_symlink(dir.path() / "real.md", dir.path() / "shortcut.md");
    ASSERT_TRUE(delete_to_trash(dir / "shortcut.md"));
    EXPECT_EQ(testing::read_bytes(dir.path() / "real.md"), "keep");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path() / "shortcut.md")));
}

// A Latin-1 name is listed with U+FFFD for its bad byte, which is also the
// real name of a neighbour.
const std::string kLatin = "caf\xE9.md", kShown = "caf\xEF\xBF\xBD.md";

TEST(NameNotUtf8, TheListingTellsItFromANameThatHoldsTheReplacementCharacter) {
    TempDir dir;
    testing::write_bytes(dir.path() / kLatin, "latin");
    testing::write_bytes(dir.path() / kShown, "real");
    const Json listing = list_directory(dir.path().native()).value();
    std::vector<std::string> entries;
    for (const Json& entry : listing["entries"]) entries.push_back(entry.dump());
    // Both entries show the same name, so the text after is_dir decides the order: "," sorts
    // before "}", which puts the entry marked not_utf8 first.
    std::sort(entries.begin(), entries.end());  // names that compare equal keep the system's order
    const std::string name = R"({"name":")" + kShown + R"(","is_dir":false)";
    EXPECT_EQ(entries, (std::vector<std::string>{name + R"(,"not_utf8":true})", name + "}"}));
}

// The name shown reaches the file that really has it, and with none there the
// command refuses: never the Latin-1 file.
TEST(NameNotUtf8, NoCommandGivenTheNameShownReachesTheLatin1File) {
    struct Case {
        const char* command;
        // Takes the folder as an argument because each run gets a fresh one, created after this
        // table.
        std::function<Result<Json>(const TempDir&)> run;
        // Compared only when the real file exists; the refused runs have no answer.
        Json answer;
        const char* left_at_shown;  // nullptr: moved away
        const char* left_at_renamed;
    };
    // In the answer column nullptr becomes JSON null, which rename and delete return on success.
    // In the last two columns it is a null pointer, meaning that no file content is expected
    // there.
    const Case cases[] = {
        {"read_file", [](const TempDir& dir) { return read_file(dir / kShown); }, "real", "real", nullptr},
        {"rename_entry", [](const TempDir& dir) { return rename_entry(dir / kShown, dir / "renamed.md"); }, nullptr,
         nullptr, "real"},
        {"delete_to_trash", [](const TempDir& dir) { return delete_to_trash(dir / kShown); }, nullptr, nullptr, nullptr},
    };
    // Each command runs twice: beside the real file it must succeed, and alone it must fail,
    // although the listing would show the Latin-1 file under the very name it is given.
    for (const bool beside_real : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.command) + (beside_real ? ", beside the real name" : ", alone"));
            TempDir dir;
            testing::write_bytes(dir.path() / kLatin, "latin");
            if (beside_real) testing::write_bytes(dir.path() / kShown, "real");
            const auto result = c.run(dir);
            // Checked in both rounds and before anything else, since the Latin-1 file has to
            // survive success and refusal alike.
            EXPECT_EQ(testing::read_bytes(dir.path() / kLatin), "latin") << "the Latin-1 file was reached";
            EXPECT_EQ(bool(result), beside_real) << (result ? result->dump() : result.error());
            // After a refusal there is neither an answer to compare nor a file that could have
            // moved.
            if (!beside_real) continue;
            EXPECT_EQ(*result, c.answer);
            if (c.left_at_shown) {
                EXPECT_EQ(testing::read_bytes(dir.path() / kShown), c.left_at_shown);
            } else {
                EXPECT_FALSE(std::filesystem::exists(dir.path() / kShown));
            }
            // Only the rename case sets this: "real" has to turn up under renamed.md, which shows
            // that the right one of the two files was moved.
            if (c.left_at_renamed) {
                EXPECT_EQ(testing::read_bytes(dir.path() / "renamed.md"), c.left_at_renamed);
            }
        }
    }
}

}  // namespace
}  // namespace velsor::fs
