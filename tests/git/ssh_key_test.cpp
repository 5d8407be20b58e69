// SSH key set-up with a private HOME and the real ssh-keygen.

#include "git/ssh_key.hpp"

#include "git_fixture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using velsor::git::setup_ssh_key;
using namespace velsor::test;
namespace fs = std::filesystem;

namespace {

// `st` starts zeroed, so a path that cannot be read gives mode 0 and fails the comparisons instead
// of giving a random value. The mask drops the file type bits and keeps the permissions.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// A PATH on which `ssh-keygen` records that it ran and then fails.
class TrapKeygen {
public:
    TrapKeygen() : m_path{{"PATH", bin.path()}} {
        write_file(fs::path(bin.path()) / "ssh-keygen", "#!/bin/sh\ntouch " + ran_path() + "\nexit 1\n");
        // Without the execute bit the script could not be started as a program.
        fs::permissions(fs::path(bin.path()) / "ssh-keygen", fs::perms::owner_all);
    }
    std::string ran_path() const { return bin.path() + "/ran"; }
    bool ran() const { return fs::exists(ran_path()); }

private:
    // Must stay above `m_path`: members are built in the order of declaration, and `m_path` needs
    // the folder's path. They are destroyed in reverse, so the folder outlives the changed PATH.
    TempDir bin;
    ScopedEnv m_path;
};

TEST(SshKey, CreatesThePairOnceAndThenAnswersTheSameBytes) {
    TempDir home;
    auto key = setup_ssh_key(fs::path(home.path()), "dev@example.com");
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_TRUE(key->starts_with("ssh-ed25519 ")) << *key;
    EXPECT_TRUE(key->ends_with(" dev@example.com\n")) << *key;
    const fs::path ssh = fs::path(home.path()) / ".ssh";
    // ssh refuses a private key that others can read, so the modes are part of a working key, not
    // a detail.
    EXPECT_EQ(mode_of(ssh), 0700u);
    EXPECT_EQ(mode_of(ssh / "id_ed25519"), 0600u);
    EXPECT_EQ(read_whole_file(ssh / "id_ed25519.pub"), *key);

    // Equal bytes alone would not show a file written again with the same content; the time of the
    // last write does.
    auto written = fs::last_write_time(ssh / "id_ed25519.pub");
    TrapKeygen trap;
    auto again = setup_ssh_key(fs::path(home.path()), "other@example.com");
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *key);
    EXPECT_FALSE(trap.ran());
    EXPECT_EQ(fs::last_write_time(ssh / "id_ed25519.pub"), written);
}

// A private key without its public half: the half is read from the key and
// written beside it; a key it cannot be read from (a passphrase, not a key)
// says so and how to do it by hand. The private key is never touched.
TEST(SshKey, ALonePrivateKeyGetsItsPublicHalfOrAClearReason) {
    TempDir made;
    bool ok = false;
    // Both pairs are made once, before the loop. The empty -N gives a key without a passphrase;
    // the other has one, so its public half cannot be derived without asking for it.
    sh(made.path(), "ssh-keygen -q -t ed25519 -C plain@example.com -N '' -f plain && "
                    "ssh-keygen -q -t ed25519 -C locked@example.com -N secret -f locked", &ok);
    ASSERT_TRUE(ok);
    struct Case {
        const char* key;
        std::string private_bytes;
        bool derived;
    };
    const Case cases[] = {
        {"plain", read_whole_file(fs::path(made.path()) / "plain"), true},
        {"locked", read_whole_file(fs::path(made.path()) / "locked"), false},
        {"not a key", "PRIVATE KEY OF THE USER\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        TempDir home;
        const fs::path ssh = fs::path(home.path()) / ".ssh";
        write_file(ssh / "id_ed25519", c.private_bytes);
        // ssh-keygen rejects a private key open to group or others, so with wider permissions the
        // plain case would fail for a reason it does not test.
        fs::permissions(ssh / "id_ed25519", fs::perms::owner_read | fs::perms::owner_write);
        auto reply = setup_ssh_key(fs::path(home.path()), "other@example.com");
        // Checked before the branch below, so it covers the refused keys as well as the derived
        // one.
        EXPECT_EQ(read_whole_file(ssh / "id_ed25519"), c.private_bytes);
        if (c.derived) {
            ASSERT_TRUE(reply.has_value()) << reply.error();
            // Only the plain case is derived, so its public file is the one to compare with. Both
            // texts are cut at their last blank, which drops the comment and leaves the type and
            // the key data; this needs a comment without blanks at the end of both.
            const std::string made_public = read_whole_file(fs::path(made.path()) / "plain.pub");
            // The public key itself, whatever comment the key file keeps.
            EXPECT_EQ(reply->substr(0, reply->rfind(' ')), made_public.substr(0, made_public.rfind(' ')));
            EXPECT_EQ(read_whole_file(ssh / "id_ed25519.pub"), *reply);
            continue;
        }
        ASSERT_FALSE(reply.has_value());
        EXPECT_NE(reply.error().find("has no public key file beside it"), std::string::npos) << reply.error();
        EXPECT_NE(reply.error().find("ssh-keygen -y -f " + (ssh / "id_ed25519").string()), std::string::npos)
            << reply.error();
        // A refusal must not leave an empty or partial public key behind.
        EXPECT_FALSE(fs::exists(ssh / "id_ed25519.pub"));
    }
}

// ssh-keygen that fails without a word still gives a reason.
TEST(SshKey, ASilentKeygenFailureIsNotAnEmptyText) {
    TempDir home, bin;
    // The script ends with code 1 and prints nothing, so the exit code is all that the error text
    // can be built from.
    write_file(fs::path(bin.path()) / "ssh-keygen", "#!/bin/sh\nexit 1\n");
    fs::permissions(fs::path(bin.path()) / "ssh-keygen", fs::perms::owner_all);
    ScopedEnv path{{"PATH", bin.path()}};
    auto reply = setup_ssh_key(fs::path(home.path()), "a@example.com");
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "ssh-keygen failed (exit code 1) without saying why. Run ssh-keygen -t ed25519 in a terminal to see more.");
}

TEST(SshKey, FailureTexts) {
    EXPECT_EQ(setup_ssh_key(std::nullopt, "a").error(), "Cannot get home directory");
    TempDir home;
    {
        // The folder is empty, so no ssh-keygen can be found in it. The block ends the changed
        // PATH before the next step.
        TempDir empty_bin;
        ScopedEnv path{{"PATH", empty_bin.path()}};
        EXPECT_EQ(setup_ssh_key(fs::path(home.path()), "a").error(), "ssh-keygen not found, please install OpenSSH");
    }
    write_file(fs::path(home.path()) / "file", "");
    // The home given here is a regular file, so no folder can be made below it. Only the start of
    // the text is compared, as the reason after the colon may differ between systems.
    auto blocked = setup_ssh_key(fs::path(home.path()) / "file", "a");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_TRUE(blocked.error().starts_with("Failed to create .ssh directory: ")) << blocked.error();
}

}  // namespace
