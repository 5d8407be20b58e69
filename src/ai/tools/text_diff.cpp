/*
 * Compares two texts as lists of lines. Each distinct line becomes a small number, so lines
 * compare as integers; a bit table of common-subsequence lengths is filled from the first old line
 * to the last, then walked back from both ends to get the steps in order. Those steps are cut into
 * hunks by their positions in the script. When either side is over the limit, the table is skipped
 * and lines are compared place by place. Lines and steps are views, so the texts passed in must
 * outlive them.
 */
#include "ai/tools/text_diff.hpp"

#include "ai/tools/line_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <unordered_map>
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

// Each distinct line as a small number.
struct LineIds {
    std::vector<uint32_t> a, b;
    // Counts the distinct lines of both sides together; the ids run from 0 to count - 1, so it can
    // size a table indexed by id.
    size_t count = 0;
};

// Both sides share one map, so equal ids mean equal text whichever side they come from.
LineIds line_ids(const Lines& a, const Lines& b) {
    std::unordered_map<std::string_view, uint32_t> ids;
    ids.reserve(a.size() + b.size());
    auto number = [&](const Lines& lines) {
        std::vector<uint32_t> out;
        out.reserve(lines.size());
        for (std::string_view line : lines) {
            // A repeated line keeps its first id and a new one gets the map's size before
            // insertion: "x", "y", "x" become 0, 1, 0.
            out.push_back(ids.try_emplace(line, static_cast<uint32_t>(ids.size())).first->second);
        }
        return out;
    };
    LineIds out;
    out.a = number(a);
    out.b = number(b);
    out.count = ids.size();
    return out;
}

// The longest-common-subsequence table, one bit per cell: bit j of row i is
// clear when the length grows from column j to j + 1 (the bit-vector
// recurrence V' = (V + (V & M)) | (V & ~M), M the columns equal to line i).
// About 12.5 MB and one word operation per 64 cells at 10,000 lines a side,
// where a table of counts takes 200 MB and one step per cell.
class LcsTable {
public:
    // Rounds up to whole words: 64 new lines take one word, 65 take two, none takes zero.
    explicit LcsTable(const LineIds& ids) : m_words((ids.b.size() + 63) / 64) {
        std::vector<std::vector<uint32_t>> columns(ids.count);
        for (size_t j = 0; j < ids.b.size(); ++j) columns[ids.b[j]].push_back(static_cast<uint32_t>(j));
        // Row 0 stands for no old lines: every bit set means length 0 at every column.
        m_rows.assign((ids.a.size() + 1) * m_words, ~uint64_t{0});
        if (m_words == 0) return;  // no new lines: every row is empty
        std::vector<uint64_t> match(m_words, 0);
        for (size_t i = 1; i <= ids.a.size(); ++i) {
            const auto& equal = columns[ids.a[i - 1]];
            for (uint32_t j : equal) match[j / 64] |= uint64_t{1} << (j % 64);
            const uint64_t* above = &m_rows[(i - 1) * m_words];
            uint64_t* row = &m_rows[i * m_words];
            uint64_t carry = 0;
            for (size_t w = 0; w < m_words; ++w) {
                const uint64_t v = above[w], u = v & match[w];
                const uint64_t sum = v + u, total = sum + carry;
                // The words of a row act as one long integer, so the carry goes on to the next
                // word. At most one of the two additions can wrap, which keeps the carry 0 or 1.
                carry = (sum < v) | (total < sum);
                // With new lines "x", "y", "x" and old line "x" the match is 101 in binary; the
                // sum leaves 100, and or-ing the unmatched bits back clears only bit 0, so the
                // length grows once, at the first column.
                row[w] = total | (v & ~match[w]);
            }
            // Clears only the words this row touched, so the mask starts empty for the next row.
            for (uint32_t j : equal) match[j / 64] = 0;
        }
    }

    // The length of the longest common subsequence of the first i and the first j lines.
    size_t at(size_t i, size_t j) const {
        const uint64_t* row = &m_rows[i * m_words];
        size_t set = 0;
        for (size_t w = 0; w < j / 64; ++w) set += std::popcount(row[w]);
        // Counts just the low j % 64 bits; when j is a multiple of 64 there is no partial word,
        // and reading one could run past the table.
        if (j % 64) set += std::popcount(row[j / 64] & ((uint64_t{1} << (j % 64)) - 1));
        return j - set;
    }

private:
    size_t m_words;
    std::vector<uint64_t> m_rows;
};

// Walks from the ends to the start; each turn lowers i, j or both, so it takes at most a.size() +
// b.size() steps.
std::vector<Step> edit_script(const Lines& a, const Lines& b) {
    const LineIds ids = line_ids(a, b);
    const LcsTable table(ids);
    std::vector<Step> script;
    size_t i = a.size(), j = b.size();
    while (i > 0 || j > 0) {
        // Two equal last lines can always be part of a longest common subsequence, so no table
        // lookup is needed.
        if (i > 0 && j > 0 && ids.a[i - 1] == ids.b[j - 1]) {
            script.push_back({Op::Same, i, j, a[i - 1]});
            --i, --j;
        } else if (j == 0) {
            script.push_back({Op::Removed, i, 0, a[i - 1]});
            --i;
        } else if (i == 0 || table.at(i, j - 1) >= table.at(i - 1, j)) {
            // A tie takes the added line first. After the reversal removals therefore stand before
            // additions: "x" changed to "y" reads -x, then +y.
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

// The context size comes from the caller and may be huge; a wrapped sum would turn it into a small
// one.
size_t saturating_add(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// `positions` must be ascending indexes into the script. The body is built first because the
// header needs its counts.
void write_hunk(std::string& out, const std::vector<Step>& script, const std::vector<size_t>& positions) {
    // A side with no line in the hunk keeps start 0: two lines added to an empty old text give
    // "-0,0 +1,2".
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
            // With c = 3, changes at 10 and 17 split: the first hunk ends with 11 to 13 and the
            // next begins at 14. Changes at 10 and 16 share a hunk, so no position is written
            // twice.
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

// Nothing is realigned here: one line inserted at the top can make every later place differ.
std::string simple_comparison(const Lines& a, const Lines& b) {
    std::string out = "(simple comparison, files too large for LCS)\n\n";
    uint32_t differences = 0;
    const size_t longest = std::max(a.size(), b.size());
    for (size_t k = 0; k < longest; ++k) {
        // A line past the end reads as empty, so an extra empty line is no difference and shows
        // only in the line counts.
        std::string_view old_line = k < a.size() ? a[k] : std::string_view();
        std::string_view new_line = k < b.size() ? b[k] : std::string_view();
        if (old_line == new_line) continue;
        // Counting goes on after 200, so the totals below cover the differences not printed.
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
    const Lines a = split_file_lines(old_text), b = split_file_lines(new_text);
    if (a == b) return "Files are identical.";
    std::string out = fmt::format("--- {}\n+++ {}\n", label_a, label_b);
    if (a.size() <= kTableLineLimit && b.size() <= kTableLineLimit) return out + unified(edit_script(a, b), context);
    return out + simple_comparison(a, b);
}

}  // namespace velsor::ai::tools
