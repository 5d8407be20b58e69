// The block-wise line finder against the plain reading of the same rule: each
// line whole, lower-cased by ICU, searched for the lower-cased keyword.

#include "ai/tools/line_finder.hpp"
#include "util/text_case.hpp"
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace velsor::ai::tools {
namespace {

struct Hit {
    uint64_t number;
    std::string head;
    bool cut;
    bool operator==(const Hit&) const = default;
};

std::vector<Hit> expected_hits(const std::string& text, const std::string& pattern, size_t head_bytes) {
    std::vector<Hit> hits;
    if (text.substr(0, 512).find('\0') != std::string::npos) return hits;
    const std::string needle = unicode_lower(pattern);
    // A file without line feeds ends its lines in carriage returns.
    const bool cr_ended = text.find('\n') == std::string::npos;
    uint64_t number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(cr_ended ? '\r' : '\n', at);
        const bool ended = end != std::string::npos;
        if (!ended) end = text.size();
        std::string line = text.substr(at, end - at);
        if (ended && !cr_ended && !line.empty() && line.back() == '\r') line.pop_back();
        ++number;
        if (utf8::is_valid(line) && unicode_lower(line).find(needle) != std::string::npos) {
            const size_t head = utf8::floor_char_boundary(line, head_bytes);
            hits.push_back({number, line.substr(0, head), head < line.size()});
        }
        at = end + 1;
    }
    return hits;
}

std::vector<Hit> found_hits(const std::string& text, const std::string& pattern, size_t head_bytes) {
    char name[] = "/tmp/velsor-line-finder-XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    for (size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        EXPECT_GT(wrote, 0);
        done += static_cast<size_t>(wrote);
    }
    ::close(fd);
    UniqueFd file(::open(name, O_RDONLY | O_CLOEXEC));
    ::unlink(name);
    std::vector<Hit> hits;
    LineFinder(pattern, head_bytes).scan(file, [&](const FoundLine& line) {
        hits.push_back({line.number, std::string(line.head), line.cut});
        return true;
    });
    return hits;
}

std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(LineFinder, FindsWhatTheWholeLineRuleFinds) {
    const std::string filler = repeat("plain words of a line that hold nothing\n", 20'000);  // 800 KB: several blocks
    const std::string megabyte(1 << 20, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::string pattern;
    };
    const Case cases[] = {
        {"ASCII in any case, numbered across blocks", filler + "A NeEdLe here\r\n" + filler + "needle\n", "needle"},
        {"the last line has no line end", filler + "last needle", "NEEDLE"},
        {"a CR kept when no line feed follows", "needle\r x\n", "needle\r"},
        {"a file of CR line ends only", "# Title\r\rfirst needle\r\rsecond NEEDLE\r", "needle"},
        {"CR line ends, the last line open", "a\rb\rneedle", "needle"},
        {"CR line ends past the held piece", repeat("plain words of a line\r", 100'000) + "the needle\rafter\r", "needle"},
        {"a dotted capital I lower-cases to an i and a dot", filler + "TAX\xC4\xB0 rank\n", "taxi"},
        {"the Kelvin sign lower-cases to k", "\xE2\x84\xAA" "ilo\n", "kilo"},
        {"a Chinese keyword", filler + "这是一个文档搜索的例子\n", "文档搜索"},
        {"a keyword mixing Chinese and Latin", "配置 Velsor 的文档\n", "velsor 的文"},
        {"a keyword with no ASCII or CJK run", "Ééé\n", "éÉ"},
        {"Greek capitals", "ΣΟΦΙΑ\n", "σοφια"},
        {"an ill-formed line is passed over", "needle \xFF\nneedle\n", "needle"},
        {"a NUL early: binary", std::string("needle\0", 7), "needle"},
        {"a NUL late: text", repeat("x", 600) + std::string("\0 needle\n", 9), "needle"},
        {"a keyword with a line end never matches", "a\nb\n", "a\nb"},
        {"a long line, the keyword at its end", megabyte + megabyte + "needle\nnext needle\n", "needle"},
        {"a long line, the keyword across a piece's cut",
         std::string((1 << 20) + (256 << 10) - 3, 'y') + "neeDLE" + megabyte + "\n", "needle"},
        {"a long line, ill-formed far inside", megabyte + megabyte + "\xFF needle\nok needle\n", "needle"},
        {"a long line of Chinese, keyword at its end", repeat("中", 800'000) + "文档\n", "文档"},
        {"a long line at the file's end without a line end", megabyte + megabyte + "needle", "needle"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(found_hits(c.text, c.pattern, 500), expected_hits(c.text, c.pattern, 500)) << c.name;
    }
}

TEST(LineFinder, StopsWhenAsked) {
    const std::string text = repeat("hit\n", 100);
    char name[] = "/tmp/velsor-line-finder-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    UniqueFd file(::open(name, O_RDONLY | O_CLOEXEC));
    ::unlink(name);
    int seen = 0;
    LineFinder("hit", 500).scan(file, [&](const FoundLine&) { return ++seen < 3; });
    EXPECT_EQ(seen, 3);
}

}  // namespace
}  // namespace velsor::ai::tools
