// The model reads a credential file only after the user allows it: read_file,
// diff_files, grep_files and a shell "cat" each ask, however the path is spelt,
// and a denial hands over none of the content.

#include "ai/tools/file_tools.hpp"
#include "ai/tools/run_shell.hpp"
#include "fs/snapshot_store.hpp"
#include "tool_test_support.hpp"

#include <gtest/gtest.h>

namespace velsor::ai::tools {
namespace {

using namespace testing;

constexpr const char* kSecret = "PASSWORD=s3cret-value";

const char* const kCredentialFiles[] = {
    ".env", ".env.local", "prod.env", "config/Staging.ENV", ".git-credentials", ".netrc", "_netrc",
    ".pgpass", ".my.cnf", "keys/id_rsa", "keys/id_ed25519",
    ".config/git/credentials", ".local/share/keyrings/login.keyring", "credentials.json", "config/secrets.yaml",
    "deploy/credentials-prod.txt", "k8s/secret.yml", "tls/store.p12", "tls/trust.jks", ".python_history",
    ".psql_history", ".mysql_history", ".local/share/fish/fish_history",
};

// Files that hold a key under a name that says nothing.
const std::pair<const char*, const char*> kKeysByContent[] = {
    {"backup/server_key.txt", "-----BEGIN RSA PRIVATE KEY-----\nMIIE PASSWORD=s3cret-value\n-----END RSA PRIVATE KEY-----\n"},
    {"keys/deploy", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl PASSWORD=s3cret-value\n-----END OPENSSH PRIVATE KEY-----\n"},
    {"gcp/project-1234.json", "{\n  \"type\": \"service_account\",\n  \"private_key_id\": \"PASSWORD=s3cret-value\",\n"
                              "  \"private_key\": \"-----BEGIN PRIVATE KEY-----\\nMII\\n-----END PRIVATE KEY-----\\n\"\n}\n"},
};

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

TEST(CredentialReads, AKeyUnderAnyNameIsKnownByWhatItHoldsForEveryReader) {
    Workspace w;
    w.put("notes.md", "s3cret-value is named here\n");
    for (const auto& [file, content] : kKeysByContent) w.put(file, content);
    for (const auto& [file, content] : kKeysByContent) {
        Asker read{ShellAnswer::Denied}, diff{ShellAnswer::Denied}, cat{ShellAnswer::Denied};
        EXPECT_EQ(read_file_tool(json{{"path", file}}, w.cwd(), read.callback()), "Command denied by user.") << file;
        EXPECT_EQ(diff_files_tool(json{{"path_a", file}, {"path_b", "notes.md"}}, w.cwd(), w.at("snaps"), diff.callback()),
                  "Command denied by user.")
            << file;
        EXPECT_EQ(run_shell_tool(json{{"command", std::string("head -n 2 ") + file}}, w.cwd(), cat.callback()),
                  "Command denied by user.")
            << file;
        ASSERT_EQ(read.asked.size(), 1u) << file;
        EXPECT_TRUE(read.asked[0].starts_with("read_file " + w.at(file) + "\n# This file holds credentials")) << file;
        EXPECT_EQ(diff.asked.size(), 1u) << file;
        EXPECT_EQ(cat.asked.size(), 1u) << file;
    }
    Asker no{ShellAnswer::Denied};
    EXPECT_EQ(grep_files_tool(json{{"dir", "."}, {"pattern", "s3cret"}}, w.cwd(), no.callback()),
              "notes.md:1: s3cret-value is named here");
    ASSERT_EQ(no.asked.size(), 1u);
    for (const auto& [file, content] : kKeysByContent) EXPECT_TRUE(no.asked[0].contains(w.at(file))) << no.asked[0];
    Asker yes{ShellAnswer::Approved};
    EXPECT_EQ(read_file_tool(json{{"path", "keys/deploy"}}, w.cwd(), yes.callback()), kKeysByContent[1].second);
}

// A file's newest snapshot is read as the file is: a key the file held once
// asks, though the file holds it no more; a plain earlier version does not.
TEST(CredentialReads, ASnapshotIsJudgedByWhatItHolds) {
    Workspace w;
    struct Case {
        const char* file;
        std::string now, earlier;
        bool asks;
    };
    const Case cases[] = {
        {"deploy.md", "key removed\n", kKeysByContent[0].second, true},
        {"gcp/notes.json", "{}\n", kKeysByContent[2].second, true},
        {"notes.md", "b\n", "a\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        w.put(c.file, c.now);
        w.put("snaps/" + fs::snapshot_folder_key(w.at(c.file)) + "/20240101T000000_aaaaaaaa.snap", c.earlier);
        Asker no{ShellAnswer::Denied};
        const std::string result = diff_files_tool(json{{"path_a", c.file}}, w.cwd(), w.at("snaps"), no.callback());
        EXPECT_EQ(no.asked.size(), c.asks ? 1u : 0u);
        EXPECT_FALSE(result.contains("s3cret-value")) << result;
        if (c.asks) {
            EXPECT_EQ(result, "Command denied by user.");
            EXPECT_TRUE(no.asked[0].starts_with("diff_files " + w.at(c.file) + "\n")) << no.asked[0];
        } else {
            EXPECT_TRUE(result.contains("+a")) << result;
        }
    }
    // Credential by its name: the one question covers the snapshot too.
    w.put("prod.env", "A=1\n");
    w.put("snaps/" + fs::snapshot_folder_key(w.at("prod.env")) + "/20240101T000000_aaaaaaaa.snap", kKeysByContent[0].second);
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
    // Names that only sound like credentials: what they hold is judged where results leave, not here.
    const char* sounding[] = {"src/auth/credentials.py", "docs/credentials.md", "docs/slides.key", "certs/ca.pem",
                              ".env.example", ".env.sample", ".env.template"};
    for (const char* file : sounding) w.put(file, "ordinary text\n");
    Asker yes{ShellAnswer::Approved};
    EXPECT_EQ(read_file_tool(json{{"path", "prod.env"}}, w.cwd(), yes.callback()), std::string(kSecret) + "\n");
    EXPECT_EQ(diff_files_tool(json{{"path_a", "prod.env"}, {"path_b", "prod.env"}}, w.cwd(), w.at("snaps"), yes.callback()),
              "Files are identical.");
    EXPECT_EQ(yes.asked.size(), 3u);
    Asker no{ShellAnswer::Denied};
    for (const char* plain : {"notes.md", "environment.md", "keys/id_rsa.txt.bak.md"})
        EXPECT_FALSE(read_file_tool(json{{"path", plain}}, w.cwd(), no.callback()).starts_with("Command denied")) << plain;
    for (const char* file : sounding) {
        EXPECT_EQ(read_file_tool(json{{"path", file}}, w.cwd(), no.callback()), "ordinary text\n") << file;
        EXPECT_EQ(run_shell_tool(json{{"command", std::string("cat ") + file}}, w.cwd(), no.callback()), "ordinary text\n")
            << file;
    }
    EXPECT_TRUE(no.asked.empty());
}

// The search asks once for all the credential files it meets; denied, it
// reports the other files' lines only.
TEST(CredentialReads, GrepAsksOnceForTheCredentialFilesItMeets) {
    Workspace w;
    w.put("notes.md", "s3cret-value is named here\n");
    for (const char* file : {"prod.env", "deploy/_netrc", "certs/credentials.json", ".env"})
        w.put(file, std::string(kSecret) + "\n");
    Asker no{ShellAnswer::Denied};
    EXPECT_EQ(grep_files_tool(json{{"dir", "."}, {"pattern", "s3cret"}}, w.cwd(), no.callback()),
              "notes.md:1: s3cret-value is named here");
    ASSERT_EQ(no.asked.size(), 1u);
    for (const char* file : {"prod.env", "deploy/_netrc", "certs/credentials.json"})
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
