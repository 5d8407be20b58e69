#include "util/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace velsor::process;
using namespace std::chrono_literals;

namespace {

Command shell(std::string script) { return Command{"/bin/sh", {"-c", std::move(script)}}; }

// Running, not merely a zombie waiting for a reaper that may never come.
bool alive(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    stat >> pid_text >> name >> state;
    return state != "Z";
}

}  // namespace

TEST(Process, CapturesBothStreamsAndExitCode) {
    auto out = run(shell("printf 'out\\n'; printf 'err' >&2; exit 3"), 5s);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->stdout_bytes, "out\n");
    EXPECT_EQ(out->stderr_bytes, "err");
    EXPECT_EQ(out->exit_code, 3);
    EXPECT_FALSE(out->timed_out);
    EXPECT_FALSE(out->success());
}

TEST(Process, OutputLargerThanAPipeBufferComesBackWhole) {
    auto out = run(shell("head -c 3000000 /dev/zero; head -c 200000 /dev/zero >&2"), 20s);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->stdout_bytes.size(), 3000000u);
    EXPECT_EQ(out->stderr_bytes.size(), 200000u);
    EXPECT_TRUE(out->success());
}

TEST(Process, EachStreamKeepsAtMostItsCapAndTheChildStillFinishes) {
    Command command = shell("head -c 3000000 /dev/zero; head -c 10 /dev/zero >&2; echo done >&2");
    command.output_cap = 1'000'000;
    auto out = run(command, 10s);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->exit_code, 0);
    EXPECT_EQ(out->stdout_bytes.size(), 1'000'000u);
    EXPECT_TRUE(out->stdout_capped);
    EXPECT_EQ(out->stderr_bytes, std::string(10, '\0') + "done\n");
    EXPECT_FALSE(out->stderr_capped);
}

TEST(Process, TimeOutKillsTheWholeGroup) {
    char pidfile[] = "/tmp/velsor-process-XXXXXX";
    int fd = ::mkstemp(pidfile);
    ASSERT_GE(fd, 0);
    ::close(fd);
    auto started = std::chrono::steady_clock::now();
    auto out = run(shell(std::string("sleep 30 & echo $! > ") + pidfile + "; wait"), 300ms);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->timed_out);
    EXPECT_LT(took, 5s);
    pid_t grandchild = 0;
    std::ifstream(pidfile) >> grandchild;
    ::unlink(pidfile);
    ASSERT_GT(grandchild, 0);
    for (int i = 0; i < 50 && alive(grandchild); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(alive(grandchild)) << "the background child of the timed-out command survived";
}

TEST(Process, StartFailuresAreTold) {
    auto missing = run(Command{"velsor-no-such-program-xyz", {}}, 1s);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, StartFailure::ProgramNotFound);

    Command in_missing_folder = shell("true");
    in_missing_folder.cwd = "/nonexistent/velsor/folder";
    auto no_folder = run(in_missing_folder, 1s);
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error().kind, StartFailure::CannotEnterFolder);
}

TEST(Process, ChildGetsNoTerminalNoInputAndNoStrayDescriptors) {
    // stdin is /dev/null: cat ends at once with nothing.
    auto cat = run(Command{"cat", {}}, 5s);
    ASSERT_TRUE(cat.has_value());
    EXPECT_TRUE(cat->success());
    EXPECT_EQ(cat->stdout_bytes, "");

    // Its own session: no controlling terminal to prompt on.
    auto tty = run(shell("if (true 3</dev/tty) 2>/dev/null; then echo has-tty; else echo no-tty; fi"), 5s);
    ASSERT_TRUE(tty.has_value());
    EXPECT_NE(tty->stdout_bytes.find("no-tty"), std::string::npos);

    // Only 0, 1 and 2 are open (plus the one ls opens itself to read the folder).
    int leaked = ::open("/dev/null", O_RDONLY);  // without close-on-exec
    auto fds = run(shell("ls /proc/self/fd | wc -l"), 5s);
    ::close(leaked);
    ASSERT_TRUE(fds.has_value());
    EXPECT_EQ(std::stoi(fds->stdout_bytes), 4);
}

TEST(Process, ChildrenStartWithDefaultSignalsWhateverTheProgramIgnores) {
    // The program ignores SIGPIPE (and a toolkit may ignore more); an ignored
    // signal survives exec unless the child resets it.
    auto old_hup = ::signal(SIGHUP, SIG_IGN);
    auto old_usr1 = ::signal(SIGUSR1, SIG_IGN);
    auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
    auto status = run(Command{"grep", {"^SigIgn:", "/proc/self/status"}}, 5s);
    ::signal(SIGHUP, old_hup);
    ::signal(SIGUSR1, old_usr1);
    ::signal(SIGPIPE, old_pipe);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->stdout_bytes, "SigIgn:\t0000000000000000\n");
}

TEST(Process, ADetachedHelperIsReapedAndAMissingOneIsTold) {
    char folder_pattern[] = "/tmp/velsor-detached-XXXXXX";
    const std::string folder = ::mkdtemp(folder_pattern);
    const std::string pid_file = folder + "/pid";
    ASSERT_TRUE(start_detached(shell("echo $$ > " + pid_file + ".part && mv " + pid_file + ".part " + pid_file)));
    pid_t pid = 0;
    for (int i = 0; i < 500 && pid == 0; ++i) {
        std::ifstream in(pid_file);
        if (!(in >> pid)) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(pid, 0);
    // Once ended it is reaped by nobody but us: a zombie would stay in /proc.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ::kill(pid, 0) != 0;
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "the helper was left a zombie";
    std::filesystem::remove_all(folder);

    auto missing = start_detached(Command{"velsor-no-such-program-xyz", {}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, StartFailure::ProgramNotFound);
    EXPECT_EQ(missing.error().error_number, ENOENT);
}

TEST(Process, EnvironmentAndFolderAreApplied) {
    Command c = shell("printf '%s|%s|' \"$VELSOR_A\" \"${HOME-unset}\"; pwd");
    c.env_set = {{"VELSOR_A", "one"}};
    c.env_remove = {"HOME"};
    c.cwd = "/tmp";
    auto out = run(c, 5s);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->stdout_bytes, "one|unset|/tmp\n");
}

TEST(Process, KillAllRunningEndsWaitingCalls) {
    std::thread killer([] {
        std::this_thread::sleep_for(300ms);
        kill_all_running();
    });
    auto started = std::chrono::steady_clock::now();
    auto out = run(shell("sleep 30"), 60s);
    killer.join();
    ASSERT_TRUE(out.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(out->signal, SIGKILL);
}
