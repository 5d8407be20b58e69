#include "ai/tools/text_diff.hpp"

#include "ai/tools/line_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace velsor::ai::tools {
namespace {

using Lines = std::vector<std::string_view>;

enum class Op : uint8_t { Same, Removed, Added };

struct Step {
    Op op;
    size_t old_line;  // from 1; 0 for an added line
    size_t new_line;  // from 1; 0 for a removed line
    std::string_view text;
};

// A common subsequence of texts within the line limit never exceeds 10,000,
// so 16-bit cells hold every count and halve the table (about 200 MB at the bound).
std::vector<Step> edit_script(const Lines& a, const Lines& b) {
    const size_t m = a.size(), n = b.size(), width = n + 1;
    std::vector<uint16_t> table((m + 1) * width, 0);
    auto at = [&](size_t i, size_t j) -> uint16_t& { return table[i * width + j]; };
    for (size_t i = 1; i <= m; ++i) {
        for (size_t j = 1; j <= n; ++j) {
            at(i, j) = a[i - 1] == b[j - 1] ? static_cast<uint16_t>(at(i - 1, j - 1) + 1)
                                            : std::max(at(i - 1, j), at(i, j - 1));
        }
    }
    std::vector<Step> script;
    size_t i = m, j = n;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && a[i - 1] == b[j - 1]) {
            script.push_back({Op::Same, i, j, a[i - 1]});
            --i, --j;
        } else if (j == 0) {
            script.push_back({Op::Removed, i, 0, a[i - 1]});
            --i;
        } else if (i == 0 || at(i, j - 1) >= at(i - 1, j)) {
            script.push_back({Op::Added, 0, j, b[j - 1]});
            --j;
        } else {
            script.push_back({Op::Removed, i, 0, a[i - 1]});
            --i;
        }
    }
    std::reverse(script.begin(), script.end());
    return script;
}

size_t saturating_add(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

void write_hunk(std::string& out, const std::vector<Step>& script, const std::vector<size_t>& positions) {
    size_t old_start = 0, old_count = 0, new_start = 0, new_count = 0;
    std::string body;
    for (size_t p : positions) {
        const Step& step = script[p];
        if (step.op != Op::Added) {
            if (old_count++ == 0) old_start = step.old_line;
        }
        if (step.op != Op::Removed) {
            if (new_count++ == 0) new_start = step.new_line;
        }
        const char mark = step.op == Op::Same ? ' ' : step.op == Op::Removed ? '-' : '+';
        body += mark;
        body += step.text;
        body += '\n';
    }
    out += fmt::format("@@ -{},{} +{},{} @@\n", old_start, old_count, new_start, new_count);
    out += body;
}

std::string unified(const std::vector<Step>& script, size_t c) {
    std::string out;
    const size_t length = script.size();
    std::vector<size_t> hunk;
    std::optional<size_t> previous;
    for (size_t k = 0; k < length; ++k) {
        if (script[k].op == Op::Same) continue;
        if (!previous) {
            for (size_t p = k > c ? k - c : 0; p < k; ++p) hunk.push_back(p);
        } else if (k - *previous > saturating_add(c, c)) {
            const size_t stop = std::min(k, saturating_add(*previous, saturating_add(c, 1)));
            for (size_t p = *previous + 1; p < stop; ++p) hunk.push_back(p);
            write_hunk(out, script, hunk);
            hunk.clear();
            for (size_t p = k > c ? k - c : 0; p < k; ++p) hunk.push_back(p);
        } else {
            for (size_t p = *previous + 1; p < k; ++p) hunk.push_back(p);
        }
        hunk.push_back(k);
        previous = k;
    }
    if (previous) {
        const size_t stop = std::min(length, saturating_add(*previous, saturating_add(c, 1)));
        for (size_t p = *previous + 1; p < stop; ++p) hunk.push_back(p);
        write_hunk(out, script, hunk);
    }
    return out;
}

std::string simple_comparison(const Lines& a, const Lines& b) {
    std::string out = "(simple comparison, files too large for LCS)\n\n";
    uint32_t differences = 0;
    const size_t longest = std::max(a.size(), b.size());
    for (size_t k = 0; k < longest; ++k) {
        std::string_view old_line = k < a.size() ? a[k] : std::string_view();
        std::string_view new_line = k < b.size() ? b[k] : std::string_view();
        if (old_line == new_line) continue;
        if (++differences <= 200) out += fmt::format("Line {}:\n-{}\n+{}\n", k + 1, old_line, new_line);
    }
    if (differences > 200) out += fmt::format("\n... and {} more differences (showing first 200)\n", differences - 200);
    if (a.size() != b.size()) out += fmt::format("\nLine count: {} vs {}\n", a.size(), b.size());
    out += fmt::format("\nTotal differences: {}\n", differences);
    return out;
}

}  // namespace

std::string diff_texts(std::string_view old_text, std::string_view new_text, std::string_view label_a,
                       std::string_view label_b, size_t context) {
    const Lines a = split_lines(old_text), b = split_lines(new_text);
    if (a == b) return "Files are identical.";
    std::string out = fmt::format("--- {}\n+++ {}\n", label_a, label_b);
    if (a.size() <= k_table_line_limit && b.size() <= k_table_line_limit) return out + unified(edit_script(a, b), context);
    return out + simple_comparison(a, b);
}

}  // namespace velsor::ai::tools
