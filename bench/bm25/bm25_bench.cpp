// Figures for the workspace index, measured on the functions themselves: the
// build of a seeded corpus of 10,000 files (about 100 MB of Markdown and code,
// English and Chinese) from the bench's own file list, and 200 queries of one
// to four terms. Every top 10 is checked against a reference scorer written
// here, which counts tf and df afresh from each chunk's own terms.
//
//   velsor_bm25_bench CORPUS-FOLDER [--build-only]    (the corpus is made when missing; kept for
//   the serve-mode figures). --build-only stops after the build's own line, for profiling it or timing it whole.

#include "bm25/knowledge_search.hpp"
#include "bm25/tokenizer.hpp"
#include "bm25/workspace_index.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velsor::bm25::Bm25Index;

constexpr int kFiles = 10'000;
constexpr int kQueries = 200;
constexpr size_t kTop = 10;

// CPU time of the process: on a shared machine the wall time also counts the others' work.
double cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Resident memory of the process, from /proc, in MiB.
// CPU seconds (user + system) of the finished children so far.
double children_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The anchor of the build's CPU time: `cat … | wc -w` over the same files, in
// this process's locale, its CPU measured the same way.
double cat_wc_cpu_seconds(const std::vector<fs::path>& files, const fs::path& list) {
    {
        std::ofstream out(list, std::ios::binary);
        for (const auto& f : files) out << f.string() << '\0';
    }
    std::string command = fmt::format("xargs -0 cat < '{}' | wc -w > /dev/null", list.string());
    double before = children_cpu_seconds();
    if (std::system(command.c_str()) != 0) fmt::print("the anchor command failed: {}\n", command);
    return children_cpu_seconds() - before;
}

double resident_mib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field)) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    }
    return 0;
}

std::vector<std::string> make_words(std::mt19937& rng) {
    std::vector<std::string> words = {"the", "index", "search", "memory", "workspace", "config", "value", "error"};
    std::uniform_int_distribution<int> len(3, 10), letter(0, 25);
    while (words.size() < 5000) {
        std::string w;
        for (int i = len(rng); i > 0; --i) w.push_back(static_cast<char>('a' + letter(rng)));
        words.push_back(w);
    }
    return words;
}

std::string chinese_run(std::mt19937& rng) {
    static const char* kChars[] = {"数据", "索引", "搜索", "记忆", "文件", "配置", "错误", "工作", "区域", "模型",
                                   "查询", "结果", "系统", "用户", "项目"};
    std::uniform_int_distribution<int> pick(0, 14), count(1, 3);
    std::string out;
    for (int i = count(rng); i > 0; --i) out += kChars[pick(rng)];
    return out;
}

// About 10 KB per file: Markdown prose (English and Chinese) or code.
void make_corpus(const fs::path& root) {
    std::mt19937 rng(20261216);
    auto words = make_words(rng);
    // Zipf-like: a few words very often, most rarely.
    std::vector<double> weights(words.size());
    for (size_t i = 0; i < words.size(); ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
    std::discrete_distribution<size_t> word(weights.begin(), weights.end());
    std::uniform_int_distribution<int> per_line(6, 12), kind(0, 3), coin(0, 9);
    const char* kExt[] = {"md", "md", "py", "ts"};
    for (int f = 0; f < kFiles; ++f) {
        int k = kind(rng);
        fs::path dir = root / fmt::format("part{:03}", f / 100);
        fs::create_directories(dir);
        std::string text;
        while (text.size() < 10'000) {
            std::string line = k >= 2 ? "    " : "";
            for (int i = per_line(rng); i > 0; --i) {
                if (k < 2 && coin(rng) == 0) line += chinese_run(rng) + "\u3002";
                else line += words[word(rng)] + (k >= 2 && coin(rng) < 3 ? "_" + words[word(rng)] + "(); " : " ");
            }
            text += line + "\n";
        }
        std::ofstream(dir / fmt::format("file{:05}.{}", f, kExt[k]), std::ios::binary) << text;
    }
}

// The reference: each chunk's own terms as ids of a dictionary of the bench.
struct Reference {
    std::unordered_map<std::string, uint32_t> ids;
    std::vector<std::vector<uint32_t>> chunk_terms;
    double avg = 1.0;

    explicit Reference(const Bm25Index& index) {
        double total = 0;
        for (const auto& chunk : index.chunks) {
            std::vector<uint32_t> terms;
            for (const auto& t : velsor::bm25::tokenize(chunk.content)) {
                terms.push_back(ids.try_emplace(t, static_cast<uint32_t>(ids.size())).first->second);
            }
            total += static_cast<double>(terms.size());
            chunk_terms.push_back(std::move(terms));
        }
        if (!chunk_terms.empty()) avg = total / static_cast<double>(chunk_terms.size());
    }

    std::vector<std::pair<size_t, double>> top(const std::string& query) const {
        const size_t n = chunk_terms.size();
        std::vector<double> scores(n, 0.0);
        for (const auto& term : velsor::bm25::tokenize(query)) {
            auto it = ids.find(term);
            if (it == ids.end()) continue;
            std::vector<uint32_t> tf(n, 0);
            double df = 0;
            for (size_t c = 0; c < n; ++c) {
                tf[c] = static_cast<uint32_t>(std::count(chunk_terms[c].begin(), chunk_terms[c].end(), it->second));
                if (tf[c]) ++df;
            }
            double idf = std::log((static_cast<double>(n) - df + 0.5) / (df + 0.5) + 1.0);
            for (size_t c = 0; c < n; ++c) {
                if (!tf[c]) continue;
                double t = tf[c], len = static_cast<double>(chunk_terms[c].size());
                double d = ((len * 0.75) / avg + 0.25) * 1.2 + t;
                double s = ((t * 2.2) / d) * idf;
                scores[c] = s + scores[c];
            }
        }
        std::vector<std::pair<size_t, double>> hits;
        for (size_t c = 0; c < n; ++c) {
            if (scores[c] > 0) hits.emplace_back(c, scores[c]);
        }
        std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        if (hits.size() > kTop) hits.resize(kTop);
        return hits;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (argc > 2 && std::string_view(argv[2]) != "--build-only")) {
        fmt::print(stderr, "usage: velsor_bm25_bench CORPUS-FOLDER [--build-only]\n");
        return 2;
    }
    fs::path root = argv[1];
    const bool build_only = argc > 2;
    if (!fs::exists(root / "part099")) {
        auto start = Clock::now();
        make_corpus(root);
        fmt::print("corpus made in {:.1f} s\n", std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::vector<fs::path> files;
    uintmax_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) {
            files.push_back(e.path());
            bytes += e.file_size();
        }
    }
    std::sort(files.begin(), files.end());

    double rss_before = resident_mib("VmRSS:");
    auto start = Clock::now();
    double cpu_start = cpu_seconds();
    Bm25Index index = velsor::bm25::build_index(root, files, UINT64_MAX);
    double build_s = std::chrono::duration<double>(Clock::now() - start).count();
    double build_cpu = cpu_seconds() - cpu_start;
    double rss_after = resident_mib("VmRSS:");
    fmt::print("build: {} files, {:.1f} MB, {} chunks, {} terms: {:.2f} s wall, {:.2f} s CPU (target <= 3 s), "
               "resident +{:.0f} MiB\n",
               files.size(), static_cast<double>(bytes) / 1e6, index.chunks.size(), index.postings.size(), build_s,
               build_cpu, rss_after - rss_before);
    const double text_mib = static_cast<double>(bytes) / (1 << 20);
    fmt::print("index resident {:.0f} MiB for {:.0f} MiB of text: {:.2f}x the text (goal <= 1.5x)\n",
               rss_after - rss_before, text_mib, (rss_after - rss_before) / text_mib);
    if (build_only) return 0;
    double anchor_cpu = cat_wc_cpu_seconds(files, root.parent_path() / "corpus-files.list");
    const char* locale = std::getenv("LC_ALL");
    if (!locale || !*locale) locale = std::getenv("LANG");
    fmt::print("build CPU {:.2f} s against cat | wc -w {:.2f} s CPU over the same files (locale {}): {:.2f}x "
               "(target <= 1.0x)\n",
               build_cpu, anchor_cpu, locale ? locale : "C", build_cpu / anchor_cpu);

    // Queries of one to four terms; the first term of every fourth is "the", found in most chunks.
    std::mt19937 rng(7);
    std::vector<std::string> vocabulary;
    for (const auto& [term, postings] : index.postings) vocabulary.emplace_back(term);
    std::sort(vocabulary.begin(), vocabulary.end());
    std::uniform_int_distribution<size_t> pick(0, vocabulary.size() - 1);
    std::uniform_int_distribution<int> terms(1, 4);
    std::vector<std::string> queries;
    for (int q = 0; q < kQueries; ++q) {
        std::string query = q % 4 == 0 ? "the" : vocabulary[pick(rng)];
        for (int t = terms(rng) - 1; t > 0; --t) query += " " + vocabulary[pick(rng)];
        queries.push_back(query);
    }
    const auto& common = index.postings.at("the");
    fmt::print("\"the\" is in {} of {} chunks\n", common.size(), index.chunks.size());

    // Wall time and the thread's own CPU time: on a loaded machine a wall
    // figure far above its CPU figure is time spent waiting for a core.
    auto thread_cpu_ms = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    std::vector<double> times, cpu_times;
    std::vector<std::vector<velsor::bm25::Bm25SearchResult>> results;
    for (const auto& query : queries) {
        auto t0 = Clock::now();
        double c0 = thread_cpu_ms();
        results.push_back(velsor::bm25::bm25_score(index, query, kTop));
        cpu_times.push_back(thread_cpu_ms() - c0);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::vector<double> sorted = times, sorted_cpu = cpu_times;
    std::sort(sorted.begin(), sorted.end());
    std::sort(sorted_cpu.begin(), sorted_cpu.end());
    fmt::print("query: {} queries, median {:.3f} ms, worst {:.3f} ms wall; worst {:.3f} ms CPU (target <= 10 ms)\n",
               queries.size(), sorted[sorted.size() / 2], sorted.back(), sorted_cpu.back());

    Reference reference(index);
    int mismatches = 0;
    for (size_t q = 0; q < queries.size(); ++q) {
        auto expected = reference.top(queries[q]);
        const auto& got = results[q];
        bool same = expected.size() == got.size();
        for (size_t i = 0; same && i < got.size(); ++i) {
            const auto& chunk = index.chunks[expected[i].first];
            same = chunk.path == got[i].path && chunk.first_line + 1 == got[i].start_line &&
                   std::memcmp(&expected[i].second, &got[i].score, sizeof(double)) == 0;
        }
        if (!same) {
            ++mismatches;
            fmt::print("MISMATCH for query \"{}\"\n", queries[q]);
        }
    }
    fmt::print("reference check: {} of {} top-{} lists identical (order and scores to the bit)\n",
               queries.size() - mismatches, queries.size(), kTop);
    return mismatches == 0 ? 0 : 1;
}
