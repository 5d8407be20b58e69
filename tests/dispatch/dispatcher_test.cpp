// How calls run: lanes, order, concurrency, exactly one answer, shutdown.

#include "support/call_helpers.hpp"
#include "support/fake_shell.hpp"
#include "support/program_register.hpp"
#include "ai/records/ai_arguments.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

using namespace velsor;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// A gate that handlers wait on until the test opens it.
struct Gate {
    // Guards open for both sides, so a release cannot slip in between a waiter's check of the flag
    // and its going to sleep.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so a gate that is already open lets the caller
        // straight through. After 10 seconds the wait ends and the handler carries on regardless,
        // which keeps a failed test from blocking a lane forever.
        cv.wait_for(lock, 10s, [&] { return open; });
    }
    void release() {
        std::lock_guard lock(mutex);
        // Nothing sets this back to false: one release frees the present waiters and every later
        // one.
        open = true;
        cv.notify_all();
    }
};

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        // Names have to be declared before a test binds handlers, because bind throws
        // std::logic_error for a name the table does not know.
        test::declare_program_register(table);
        ai::install_records(table);
    }
    test::FakeShell fake;
    StateRegistry states;
    // Declared last, so it is destroyed first, while the shell and the state registry it was given
    // still exist. With four task workers, the eight chats of the cancel test are twice what can
    // run at once.
    CommandTable table{states, [this] { return &fake; }, /*max_task_workers=*/4};
};

TEST_F(Dispatcher, UnknownOrUnboundNamesAreLeftToTheShell) {
    table.bind("read_file", [](CommandContext&, const Arguments&) -> Result<std::string> { return "\"x\""; });
    EXPECT_TRUE(test::call(table, "read_file", json{{"path", "p"}}).dispatched);
    // A registered command whose subsystem has no handler in this build is not found.
    EXPECT_FALSE(test::call(table, "git_push", json{{"cwd", "/"}, {"remote", ""}}).dispatched);
    EXPECT_FALSE(test::call(table, "no_such_command", json::object()).dispatched);
    EXPECT_THROW(table.bind("no_such_command", {}), std::logic_error);
    // Unlike the name above, this one is declared, but it already has a handler from the start of
    // the test.
    EXPECT_THROW(table.bind("read_file", {}), std::logic_error);
}

TEST_F(Dispatcher, HandlerErrorsAndThrowsAreAnsweredOnce) {
    table.bind("pty_write", [](CommandContext&, const Arguments&) -> Result<std::string> {
        return fail("Session not found");
    });
    table.bind("pty_kill", [](CommandContext&, const Arguments&) -> Result<std::string> {
        throw std::runtime_error("boom");
    });
    auto err = test::call(table, "pty_write", json{{"sessionId", "s"}, {"data", json::array()}});
    ASSERT_TRUE(err.answered);
    EXPECT_EQ(err.result.error(), "Session not found");
    auto thrown = test::call(table, "pty_kill", json{{"sessionId", "s"}});
    ASSERT_TRUE(thrown.answered);
    // The table turns the exception into an ordinary error answer whose text is the exception's
    // what(), so a throwing handler still answers its caller.
    EXPECT_EQ(thrown.result.error(), "boom");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(err.times, 1);
}

TEST_F(Dispatcher, DirectCommandsRunOneAtATimeInArrivalOrderOffTheCallingThread) {
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0}, overlap{0};
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> on_caller{false};
    table.bind("read_file", [&](CommandContext&, const Arguments& a) -> Result<std::string> {
        if (std::this_thread::get_id() == caller) on_caller = true;
        // fetch_add returns the value before the addition. A handler that enters while another is
        // inside therefore sees 1 and records an overlap; run one at a time, each sees 0.
        if (running.fetch_add(1) > 0) overlap++;
        // Holding the handler open for a moment widens the window in which a second one could
        // overlap it.
        std::this_thread::sleep_for(2ms);
        {
            // Strictly serial calls would not need this lock; it keeps the vector intact if calls
            // do overlap, so the test fails on its counts and not on a data race.
            std::lock_guard lock(mutex);
            order.push_back(std::stoi(a.text("path")));
        }
        running--;
        return "null";
    });
    std::vector<std::future<void>> done;
    std::latch all(20);
    for (int i = 0; i < 20; ++i) {
        table.dispatch_command("read_file", json{{"path", std::to_string(i)}}, [&](Result<std::string>) { all.count_down(); });
    }
    // Returns after the twentieth answer. Each answer follows its handler's push_back, so order
    // can then be read without the mutex, and the callbacks are done with these locals.
    all.wait();
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_FALSE(on_caller.load());
}

TEST_F(Dispatcher, ALongTaskOrGitCallDoesNotHoldUpDirectCommands) {
    Gate gate;
    table.bind("ai_chat", [&](CommandContext&, const Arguments&) -> Result<std::string> {
        gate.wait();
        return "null";
    });
    table.bind(
        "git_init",
        [&](CommandContext&, const Arguments&) -> Result<std::string> {
            gate.wait();
            return "\"done\"";
        });
    table.bind("read_file", [](CommandContext&, const Arguments&) -> Result<std::string> { return "\"text\""; });

    std::promise<Result<std::string>> chat, git;
    // Five plain values in braces become a JSON array, not an object, because nlohmann builds an
    // object only from a list of string and value pairs.
    table.dispatch_command("ai_chat", json{{"sessionId", "s"}, {"messages", json::array()}, {"config", {"u", "k", "m", 1, 2}}, {"deepMode", false}},
                   [&](Result<std::string> r) { chat.set_value(r); });
    table.dispatch_command("git_init", json{{"cwd", "/"}}, [&](Result<std::string> r) { git.set_value(r); });
    // The 2 second limit is far below the gate's 10 seconds, so this answer cannot come from the
    // blocked handlers simply timing out.
    auto direct = test::call(table, "read_file", json{{"path", "p"}}, 2s);
    // EXPECT and not ASSERT, because returning here would destroy the gate while two handlers may
    // still be waiting on it.
    EXPECT_TRUE(direct.answered) << "a direct command waited behind the chat or Git";
    EXPECT_EQ(*direct.result, "\"text\"");
    gate.release();
    auto chat_future = chat.get_future();
    ASSERT_EQ(chat_future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(*chat_future.get(), "null");
    // Both lanes answer into locals of this test: wait for the Git one too.
    auto git_future = git.get_future();
    ASSERT_EQ(git_future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(*git_future.get(), "\"done\"");
}

TEST_F(Dispatcher, TwoTaskCallsRunTogetherAndBothAnswer) {
    // Each call waits until both have started: they can only finish if they run in parallel.
    std::latch both_started(2);
    table.bind("ai_test_search", [&](CommandContext&, const Arguments& a) -> Result<std::string> {
        both_started.count_down();
        if (!both_started.try_wait()) {
            // try_wait does not block, so the loop can give up after 500 steps of 10 ms, about 5
            // seconds. If the calls ran one after the other, the first would end here with "ran
            // alone", well inside the 10 seconds the futures are given.
            for (int i = 0; i < 500 && !both_started.try_wait(); ++i) std::this_thread::sleep_for(10ms);
        }
        if (!both_started.try_wait()) return fail("ran alone");
        // Echoing the provider shows that each answer went to its own caller: swapped answers
        // would give "b" where "a" is expected.
        return "\"" + a.text("provider") + "\"";
    });
    std::promise<Result<std::string>> first, second;
    table.dispatch_command("ai_test_search", json{{"provider", "a"}, {"apiKey", ""}}, [&](auto r) { first.set_value(r); });
    table.dispatch_command("ai_test_search", json{{"provider", "b"}, {"apiKey", ""}}, [&](auto r) { second.set_value(r); });
    auto f1 = first.get_future(), f2 = second.get_future();
    ASSERT_EQ(f1.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(f2.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f1.get().value_or("failed"), "\"a\"");
    EXPECT_EQ(f2.get().value_or("failed"), "\"b\"");
}

TEST_F(Dispatcher, CancelAndConfirmRunWhileEveryTaskWorkerIsBusy) {
    Gate gate;
    table.bind("ai_chat", [&](CommandContext&, const Arguments&) -> Result<std::string> {
        gate.wait();
        return "null";
    });
    table.bind(
        "ai_cancel_chat",
        [&](CommandContext&, const Arguments&) -> Result<std::string> {
            // The chats are held until this handler runs, so the cancel has to get through while
            // they still occupy the task workers.
            gate.release();
            return "null";
        });
    table.bind("shell_confirm_response",
               [](CommandContext&, const Arguments&) -> Result<std::string> { return "null"; });
    std::latch chats_done(8);
    json chat_args{{"sessionId", "s"}, {"messages", json::array()}, {"config", {"u", "k", "m", 1, 2}}, {"deepMode", false}};
    // Four chats take up the four workers and wait on the gate; the other four stay queued behind
    // them.
    for (int i = 0; i < 8; ++i) table.dispatch_command("ai_chat", chat_args, [&](auto) { chats_done.count_down(); });
    auto confirm = test::call(table, "shell_confirm_response", json{{"approved", true}}, 2s);
    EXPECT_TRUE(confirm.answered);
    auto cancel = test::call(table, "ai_cancel_chat", json{{"sessionId", "s"}}, 2s);
    EXPECT_TRUE(cancel.answered) << "the cancel waited behind the tasks it should stop";
    // The chat callbacks refer to the latch on this stack, so the test must not return before the
    // eighth has counted down.
    chats_done.wait();
}

TEST_F(Dispatcher, ShutdownAnswersWaitingCallsAndRefusesNewOnes) {
    Gate gate;
    table.bind("read_file", [&](CommandContext&, const Arguments&) -> Result<std::string> {
        gate.wait();
        return "\"late\"";
    });
    std::promise<Result<std::string>> running, waiting;
    table.dispatch_command("read_file", json{{"path", "1"}}, [&](auto r) { running.set_value(r); });
    // Gives the first call time to enter its handler. If it were still queued when shutdown
    // begins, it would be refused like the second, and the final check for "late" would fail.
    std::this_thread::sleep_for(50ms);
    table.dispatch_command("read_file", json{{"path", "2"}}, [&](auto r) { waiting.set_value(r); });
    table.begin_shutdown();
    auto w = waiting.get_future();
    // The gate is still shut here, so the queued call must be answered by the shutdown itself and
    // not by the lane reaching it.
    ASSERT_EQ(w.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(w.get().error(), kExitingText);
    auto after = test::call(table, "read_file", json{{"path", "3"}}, 1s);
    ASSERT_TRUE(after.answered);
    EXPECT_EQ(after.result.error(), kExitingText);
    // Has to come before the join, since the lane is still inside the first handler. That call was
    // already running, so it delivers its own result and not the exiting text.
    gate.release();
    EXPECT_TRUE(table.join_for(5s));
    EXPECT_EQ(*running.get_future().get(), "\"late\"");
}

}  // namespace
