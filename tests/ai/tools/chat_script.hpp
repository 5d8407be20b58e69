#pragma once
// The scripted model of the tools' serve tests: replies that call a tool or
// answer, the tool results read back from what the service received, and the
// user's answers to the questions the program puts.

#include "support/chat_fake.hpp"
#include "support/event_stream.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace velsor::test::chat_script {

using nlohmann::json;
using namespace std::chrono_literals;

inline std::string sse(const json& chunk) { return "data: " + chunk.dump() + "\n\n"; }

// One round of the service: the model calls `tool` with `args`.
inline json calls(const std::string& id, const std::string& tool, const json& args) {
    json call = {{"choices",
                  {{{"delta", {{"tool_calls", {{{"index", 0}, {"id", id}, {"function", {{"name", tool}, {"arguments", args.dump()}}}}}}}},
                    {"finish_reason", "tool_calls"}}}}};
    return {{"status", 200}, {"headers", {{"Content-Type", "text/event-stream"}}}, {"body", sse(call) + "data: [DONE]\n\n"}};
}

inline json answers(const std::string& text) {
    json chunk = {{"choices", {{{"delta", {{"content", text}}}, {"finish_reason", "stop"}}}}};
    return {{"status", 200}, {"headers", {{"Content-Type", "text/event-stream"}}}, {"body", sse(chunk) + "data: [DONE]\n\n"}};
}

// The text of the tool message that answers `id` in a request the service received.
inline std::string tool_message(const json& request, const std::string& id) {
    json body = json::parse(request["body"].get<std::string>());
    for (const json& message : body["messages"]) {
        if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == id) return message["content"];
    }
    return "<no tool message " + id + ">";
}

using ToolCalls = std::vector<std::pair<std::string, json>>;

// The service's script: each call in turn (ids "t0", "t1", ...), then an answer.
inline json script_of(const ToolCalls& tool_calls) {
    json script = json::array();
    for (size_t i = 0; i < tool_calls.size(); ++i)
        script.push_back(calls("t" + std::to_string(i), tool_calls[i].first, tool_calls[i].second));
    script.push_back(answers("done"));
    return script;
}

// The same with up to `per_round` calls in each of the model's rounds, for
// more calls than a chat has rounds.
inline json script_in_rounds(const ToolCalls& tool_calls, size_t per_round) {
    json script = json::array();
    for (size_t first = 0; first < tool_calls.size(); first += per_round) {
        json round = json::array();
        for (size_t i = first; i < std::min(tool_calls.size(), first + per_round); ++i)
            round.push_back({{"index", i - first},
                             {"id", "t" + std::to_string(i)},
                             {"function", {{"name", tool_calls[i].first}, {"arguments", tool_calls[i].second.dump()}}}});
        json chunk = {{"choices", {{{"delta", {{"tool_calls", round}}}, {"finish_reason", "tool_calls"}}}}};
        script.push_back({{"status", 200},
                          {"headers", {{"Content-Type", "text/event-stream"}}},
                          {"body", sse(chunk) + "data: [DONE]\n\n"}});
    }
    script.push_back(answers("done"));
    return script;
}

// The result of each call of either script, from the first request the
// service received that carries it (later ones may carry it shortened).
inline std::vector<std::string> results_of_all(ChatFake& fake, const ToolCalls& tool_calls) {
    const json requests = fake.requests();
    std::vector<std::string> results;
    for (size_t i = 0; i < tool_calls.size(); ++i) {
        const std::string id = "t" + std::to_string(i);
        std::string found = "<no tool message " + id + ">";
        for (const json& request : requests) {
            if (std::string text = tool_message(request, id); !text.starts_with("<no tool message")) {
                found = std::move(text);
                break;
            }
        }
        results.push_back(std::move(found));
    }
    return results;
}

// Answers each question whose shown text begins as given, in turn.
inline void answer_questions(ServeInstance& server, EventStream& events,
                             const std::vector<std::pair<std::string, bool>>& questions) {
    for (const auto& [start, approved] : questions) {
        json question;
        ASSERT_TRUE(events.wait_until(
            [&](const auto& seen) {
                for (const auto& e : seen)
                    if (e.name == "shell-confirm" && e.payload["command"].template get<std::string>().starts_with(start))
                        question = e.payload;
                return !question.is_null();
            },
            20s))
            << start;
        EXPECT_EQ(server.call("shell_confirm_response", {{"approved", approved}, {"requestId", question["id"]}}).status, 200);
    }
}

// Denies every question the program puts until the chat's stream is done;
// the questions' texts, in the order they came.
inline std::vector<std::string> deny_every_question(ServeInstance& server, EventStream& events) {
    std::vector<std::string> asked;
    while (true) {
        json question;
        bool finished = false;
        const bool seen_something = events.wait_until(
            [&](const auto& seen) {
                size_t questions = 0;
                for (const auto& e : seen) {
                    if (e.name == "shell-confirm" && questions++ == asked.size()) question = e.payload;
                    if (e.name == "ai-stream" && e.payload.value("event_type", "") == "done") finished = true;
                }
                return !question.is_null() || finished;
            },
            60s);
        if (!seen_something) ADD_FAILURE() << "the chat neither asked nor finished";
        if (question.is_null()) break;
        asked.push_back(question["command"].get<std::string>());
        EXPECT_EQ(server.call("shell_confirm_response", {{"approved", false}, {"requestId", question["id"]}}).status, 200);
    }
    return asked;
}

// The result of each call of script_of, as the service received it.
inline std::vector<std::string> tool_results(ChatFake& fake, const ToolCalls& tool_calls) {
    auto requests = fake.requests();
    EXPECT_EQ(requests.size(), tool_calls.size() + 1);
    std::vector<std::string> results;
    for (size_t i = 0; i < tool_calls.size() && i + 1 < requests.size(); ++i)
        results.push_back(tool_message(requests[i + 1], "t" + std::to_string(i)));
    results.resize(tool_calls.size());
    return results;
}

// The arguments of ai_chat for one user message in `cwd`, against the fake service.
inline json chat_args(const std::string& session, const std::string& cwd, const ChatFake& fake) {
    return {{"sessionId", session},
            {"messages", json::array({{{"role", "user"}, {"content", "go on"}}})},
            {"config", {{"api_url", fake.url()}, {"api_key", "k"}, {"model", "m"}, {"temperature", 1}, {"max_tokens", 99}}},
            {"cwd", cwd},
            {"deepMode", false}};
}

}  // namespace velsor::test::chat_script
