// The stream reader alone: 100,000 event lines cut into 16 KiB pieces (as the
// HTTP client hands them over) through the line reader, the chunk reader and
// the round assembler. Prints MB/s; run by bench/ai/run.sh.

#include "ai/engine/chat_stream.hpp"

#include <chrono>
#include <cstdio>
#include <string>

int main() {
    using namespace velsor::ai;
    std::string body;
    for (int i = 0; i < 100'000; ++i) {
        body += "data: {\"choices\":[{\"delta\":{\"content\":\"piece " + std::to_string(i) + " of the answer. \"}}]}\n\n";
    }
    size_t deltas = 0;
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        SseLineReader lines;
        RoundAssembler round;
        auto start = std::chrono::steady_clock::now();
        for (size_t at = 0; at < body.size(); at += 16'384) {
            lines.feed(std::string_view(body).substr(at, 16'384), [&](std::string_view data) {
                if (auto chunk = read_sse_chunk(data)) round.apply(*chunk, [&](const std::string&) { ++deltas; });
            });
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("parsed %.1f MB, %zu deltas per run: best %.3f s, %.0f MB/s\n", body.size() / 1e6, deltas / 5, best,
                body.size() / 1e6 / best);
}
