// The model reads a credential file only after the user allows it: read_file,
// diff_files, grep_files and a shell "cat" each ask, however the path is spelt,
// and a denial hands over none of the content. A secret under any other name
// is judged by what the model would get, at the door.

#include "ai/engine/model_door.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/run_shell.hpp"
#include "fs/snapshot_store.hpp"
#include "tool_test_support.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace velsor::ai::tools {
namespace {

using namespace testing;

constexpr const char* kSecret = "PASSWORD=s3cret-value";

const char* const kCredentialFiles[] = {
    ".env", ".env.local", ".env.example", "prod.env", "config/Staging.ENV", ".git-credentials", ".netrc", "_netrc",
    ".pgpass", ".my.cnf", "keys/id_rsa", "keys/id_ed25519", "certs/server.pem", "certs/tls.key",
    ".config/git/credentials", ".local/share/keyrings/login.keyring", "credentials.json", "config/secrets.yaml",
    "deploy/credentials-prod.txt", "k8s/secret.yml", "tls/store.p12", "tls/trust.jks", ".python_history",
    ".psql_history", ".mysql_history", ".local/share/fish/fish_history",
};

// A key's body line, the same every run.
std::string body_line(unsigned seed) {
    constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string line;
    for (int i = 0; i < 64; ++i) {
        seed = seed * 1103515245 + 12345;
        line += kBase64[(seed >> 16) % 64];
    }
    return line;
}

const std::string kBody = body_line(1) + "\n" + body_line(2) + "\n" + body_line(3) + "\n";

// Files that hold a key under a name that says nothing.
const std::pair<const char*, std::string> kKeysByContent[] = {
    {"backup/server_key.txt", "-----BEGIN RSA PRIVATE KEY-----\n" + kBody + "-----END RSA PRIVATE KEY-----\n"},
    {"keys/deploy", "-----BEGIN OPENSSH PRIVATE KEY-----\n" + kBody + "-----END OPENSSH PRIVATE KEY-----\n"},
    {"gcp/project-1234.json", "{\n  \"type\": \"service_account\",\n  \"private_key_id\": \"0a1b2c3d4e5f\",\n"
                              "  \"private_key\": \"-----BEGIN PRIVATE KEY-----\\n" + body_line(1) + "\\n" + body_line(2) +
                                  "\\n-----END PRIVATE KEY-----\\n\"\n}\n"},
};

// What the model gets of a tool's result, every question answered by `asker`.
std::string through_door(std::string_view tool, const json& args, std::string result, Asker& asker) {
    return pass_door(tool, args, std::move(result), false, asker.callback());
}

TEST(CredentialReads, EachReadingToolAsksAndADenialShowsNoContent) {
    Workspace w;
    w.put("notes.md", "nothing here\n");
    for (const char* file : kCredentialFiles) w.put(file, std::string(kSecret) + "\n");
    for (const char* file : kCredentialFiles) {
        for (const std::string& spelt : {std::string(file), "./" + std::string(file), "a/../" + std::string(file)}) {
            const std::string at = w.at(file);
            Asker read{ShellAnswer::Denied}, diff{ShellAnswer::Denied}, cat{ShellAnswer::Denied};
            const std::string results[] = {
                read_file_tool(json{{"path", spelt}}, w.cwd(), read.callback()),
                diff_files_tool(json{{"path_a", "notes.md"}, {"path_b", spelt}}, w.cwd(), w.at("snaps"), diff.callback()),
                run_shell_tool(json{{"command", "cat " + spelt}}, w.cwd(), cat.callback()),
            };
            for (const std::string& result : results) EXPECT_EQ(result, "Command denied by user.") << spelt;
            ASSERT_EQ(read.asked.size(), 1u) << spelt;
            EXPECT_TRUE(read.asked[0].starts_with("read_file " + at + "\n# This file holds credentials")) << spelt;
            ASSERT_EQ(diff.asked.size(), 1u) << spelt;
            EXPECT_TRUE(diff.asked[0].starts_with("diff_files " + at + "\n")) << spelt;
            EXPECT_EQ(cat.asked, std::vector<std::string>{"cat " + spelt});
        }
    }
    // Nobody to ask is a no.
    EXPECT_EQ(read_file_tool(json{{"path", "prod.env"}}, w.cwd()),
              "Permission denied: this file holds credentials and nobody could be asked to allow reading it.");
}

// A key under a name that says nothing is read without a question by every
// reader; what the model would get is judged at the door: one question naming
// the file and the line, and denied, the key's body is withheld, the rest kept.
TEST(CredentialReads, AKeyUnderAnyNameIsJudgedByWhatItHoldsAtTheDoor) {
    Workspace w;
    w.put("notes.md", "plain\n");
    for (const auto& [file, content] : kKeysByContent) w.put(file, content);
    for (const auto& [file, content] : kKeysByContent) {
        SCOPED_TRACE(file);
        const json read_args = {{"path", file}};
        const json diff_args = {{"path_a", "notes.md"}, {"path_b", file}};
        const json shell_args = {{"command", "head -n 4 " + std::string(file)}};
        Asker unasked{ShellAnswer::Denied};
        const std::vector<std::tuple<std::string, json, std::string>> results = {
            {"read_file", read_args, read_file_tool(read_args, w.cwd(), unasked.callback())},
            {"diff_files", diff_args, diff_files_tool(diff_args, w.cwd(), w.at("snaps"), unasked.callback())},
            {"run_shell", shell_args, run_shell_tool(shell_args, w.cwd(), unasked.callback())},
        };
        EXPECT_EQ(unasked.asked, std::vector<std::string>{});
        for (const auto& [tool, args, result] : results) {
            ASSERT_TRUE(result.contains(body_line(1))) << tool << ": " << result;
            Asker no{ShellAnswer::Denied};
            const std::string passed = through_door(tool, args, result, no);
            ASSERT_EQ(no.asked.size(), 1u) << tool;
            EXPECT_FALSE(passed.contains(body_line(1)) || passed.contains(body_line(2))) << tool << ": " << passed;
            EXPECT_TRUE(passed.contains("[secret withheld]")) << passed;
            EXPECT_TRUE(passed.contains("PRIVATE KEY-----") || passed.contains("\"type\": \"service_account\""))
                << "the rest is kept: " << passed;
        }
    }
    Asker no{ShellAnswer::Denied};
    const json read_args = {{"path", "backup/server_key.txt"}};
    through_door("read_file", read_args, read_file_tool(read_args, w.cwd()), no);
    ASSERT_EQ(no.asked.size(), 1u);
    EXPECT_EQ(no.asked[0], "read_file backup/server_key.txt\n# backup/server_key.txt line 2 holds what looks like a "
                           "private key.\n# Allow sends the result to the assistant as it is; Deny sends it with each "
                           "of these replaced by \"[secret withheld]\".");
    Asker yes{ShellAnswer::Approved};
    EXPECT_EQ(through_door("read_file", read_args, read_file_tool(read_args, w.cwd()), yes), kKeysByContent[0].second);
}

// A file's newest snapshot may hold a key the file holds no more: the
// comparison prints it as removed lines, which the door judges as any other
// patch, naming the file and the line.
TEST(CredentialReads, ASnapshotsKeyIsJudgedAtTheDoor) {
    Workspace w;
    w.put("deploy.md", "key removed\n");
    w.put("snaps/" + fs::snapshot_folder_key(w.at("deploy.md")) + "/20240101T000000_aaaaaaaa.snap", kKeysByContent[0].second);
    const json args = {{"path_a", "deploy.md"}};
    Asker unasked{ShellAnswer::Denied};
    const std::string result = diff_files_tool(args, w.cwd(), w.at("snaps"), unasked.callback());
    EXPECT_TRUE(unasked.asked.empty());
    Asker no{ShellAnswer::Denied};
    const std::string passed = through_door("diff_files", args, result, no);
    ASSERT_EQ(no.asked.size(), 1u);
    EXPECT_TRUE(no.asked[0].contains("line 2 holds what looks like a private key")) << no.asked[0];
    EXPECT_FALSE(passed.contains(body_line(1))) << passed;
    EXPECT_TRUE(passed.contains("key removed")) << passed;
    // Credential by its name: the one question covers the snapshot too.
    w.put("prod.env", "A=1\n");
    w.put("snaps/" + fs::snapshot_folder_key(w.at("prod.env")) + "/20240101T000000_aaaaaaaa.snap", "A=s3cret-value\n");
    Asker yes{ShellAnswer::Approved};
    EXPECT_TRUE(diff_files_tool(json{{"path_a", "prod.env"}}, w.cwd(), w.at("snaps"), yes.callback()).contains("s3cret-value"));
    EXPECT_EQ(yes.asked.size(), 1u);
}

// An edit is made unseen, yet it could take out the lines that tell a key
// (its header, a service account's type) and leave the rest for any reader:
// edit_file asks for the files the readers ask for, and a denial changes nothing.
TEST(CredentialReads, AnEditOfACredentialFileAsksFirst) {
    Workspace w;
    const json strip_first = json::array({{{"action", "delete"}, {"line_start", 1}, {"line_end", 1}}});
    const json strip_second = json::array({{{"action", "delete"}, {"line_start", 2}, {"line_end", 2}}});
    const json replace_first =
        json::array({{{"action", "replace"}, {"line_start", 1}, {"line_end", 1}, {"content", "key:"}}});
    struct Case {
        const char* file;
        std::string content;
        json edits;
        bool asks;
    };
    const Case cases[] = {
        {"backup/server_key.txt", kKeysByContent[0].second, strip_first, true},
        {"keys/deploy", kKeysByContent[1].second, replace_first, true},
        {"gcp/project-1234.json", kKeysByContent[2].second, strip_second, true},
        {"config/secrets.yaml", std::string(kSecret) + "\n", replace_first, true},
        {"deploy/notes.md", "# deploy\nsteps\n", strip_first, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        w.put(c.file, c.content);
        Asker no{ShellAnswer::Denied};
        const std::string result = edit_file_tool(json{{"path", c.file}, {"edits", c.edits}}, w.cwd(), no.callback());
        ASSERT_EQ(no.asked.size(), c.asks ? 1u : 0u);
        if (!c.asks) {
            EXPECT_TRUE(result.starts_with("File edited: ")) << result;
            continue;
        }
        EXPECT_EQ(result, "Command denied by user.");
        EXPECT_EQ(w.get(c.file), c.content);
        EXPECT_EQ(no.asked[0], "edit_file " + w.at(c.file) +
                                   "\n# This file holds credentials (keys, tokens or passwords). Allow the assistant "
                                   "to change it?");
        EXPECT_EQ(edit_file_tool(json{{"path", c.file}, {"edits", c.edits}}, w.cwd()),
                  "Permission denied: this file holds credentials and nobody could be asked to allow changing it.");
        Asker yes{ShellAnswer::Approved};
        EXPECT_TRUE(edit_file_tool(json{{"path", c.file}, {"edits", c.edits}}, w.cwd(), yes.callback())
                        .starts_with("File edited: "));
        EXPECT_NE(w.get(c.file), c.content);
    }
}

TEST(CredentialReads, AnAllowedReadProceedsAndOtherFilesAreNotAsked) {
    Workspace w;
    w.put("prod.env", std::string(kSecret) + "\n");
    w.put("notes.md", "s3cret-value is named here\n");
    w.put("environment.md", "plain\n");
    w.put("keys/id_rsa.txt.bak.md", "plain\n");
    Asker yes{ShellAnswer::Approved};
    EXPECT_EQ(read_file_tool(json{{"path", "prod.env"}}, w.cwd(), yes.callback()), std::string(kSecret) + "\n");
    EXPECT_EQ(diff_files_tool(json{{"path_a", "prod.env"}, {"path_b", "prod.env"}}, w.cwd(), w.at("snaps"), yes.callback()),
              "Files are identical.");
    EXPECT_EQ(yes.asked.size(), 3u);
    Asker no{ShellAnswer::Denied};
    for (const char* plain : {"notes.md", "environment.md", "keys/id_rsa.txt.bak.md"})
        EXPECT_FALSE(read_file_tool(json{{"path", plain}}, w.cwd(), no.callback()).starts_with("Command denied")) << plain;
    EXPECT_TRUE(no.asked.empty());
}

// The search asks once for all the credential files it meets; denied, it
// reports the other files' lines only.
TEST(CredentialReads, GrepAsksOnceForTheCredentialFilesItMeets) {
    Workspace w;
    w.put("notes.md", "s3cret-value is named here\n");
    for (const char* file : {"prod.env", "deploy/_netrc", "certs/server.pem", ".env"})
        w.put(file, std::string(kSecret) + "\n");
    Asker no{ShellAnswer::Denied};
    EXPECT_EQ(grep_files_tool(json{{"dir", "."}, {"pattern", "s3cret"}}, w.cwd(), no.callback()),
              "notes.md:1: s3cret-value is named here");
    ASSERT_EQ(no.asked.size(), 1u);
    for (const char* file : {"prod.env", "deploy/_netrc", "certs/server.pem"})
        EXPECT_TRUE(no.asked[0].contains(w.at(file))) << no.asked[0];
    EXPECT_EQ(grep_files_tool(json{{"dir", "./deploy/../certs"}, {"pattern", "s3cret"}}, w.cwd()),
              "No matching content found");

    Asker yes{ShellAnswer::Approved};
    const std::string found = grep_files_tool(json{{"dir", "."}, {"pattern", "s3cret"}}, w.cwd(), yes.callback());
    EXPECT_TRUE(found.contains("prod.env:1: PASSWORD=s3cret-value")) << found;
    EXPECT_TRUE(found.contains("deploy/_netrc:1: PASSWORD=s3cret-value")) << found;
    EXPECT_TRUE(found.contains("notes.md:1:")) << found;
}

}  // namespace
}  // namespace velsor::ai::tools
