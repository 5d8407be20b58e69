#pragma once
// Calling a CommandTable the way the shell does and waiting for the one answer.

#include "dispatch/command_table.hpp"

#include <chrono>
#include <future>
#include <memory>

namespace velsor::test {

struct Answer {
    bool dispatched = false;  // false: the name is no command with a handler
    bool answered = false;
    int times = 0;            // how often the reply was called
    Result<std::string> result;
};

// Dispatches and waits (at most `timeout`) for the answer.
inline Answer call(CommandTable& table, const std::string& name, const nlohmann::json& payload,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto promise = std::make_shared<std::promise<Result<std::string>>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    auto future = promise->get_future();
    Answer answer;
    answer.dispatched = table.dispatch_command(name, payload, [promise, count](Result<std::string> r) {
        if (count->fetch_add(1) == 0) promise->set_value(std::move(r));
    });
    if (!answer.dispatched) return answer;
    if (future.wait_for(timeout) != std::future_status::ready) return answer;
    answer.answered = true;
    answer.result = future.get();
    answer.times = count->load();
    return answer;
}

}  // namespace velsor::test
