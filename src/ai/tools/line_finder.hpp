#pragma once
// The lines of a file that hold a keyword, compared as ICU's root-locale
// lower-casing of both has it, read in large blocks and never holding more
// than a bounded piece of any one line.

#include "util/unique_fd.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velsor::ai::tools {

struct FoundLine {
    uint64_t number = 0;    // from 1
    std::string_view head;  // the line's first bytes, cut at a character
    bool cut = false;       // the line goes on past `head`
};

class LineFinder {
public:
    // `pattern` as the user wrote it; `head_bytes` bounds FoundLine::head.
    LineFinder(std::string_view pattern, size_t head_bytes);

    // Every line of `fd` that is valid UTF-8 and holds the keyword, in order,
    // until the file ends or `on_line` answers false. A file with a NUL among
    // its first 512 bytes is taken for binary and passed over. Lines end as
    // split_file_lines ends them; a file whose first MiB holds carriage returns
    // and no line feed is read as ending its lines in carriage returns.
    void scan(const UniqueFd& fd, const std::function<bool(const FoundLine&)>& on_line);

private:
    // The part of a line too long to hold, already looked at.
    struct LongLine {
        bool active = false;
        bool matched = false;
        bool valid = true;
        std::string head;
    };

    bool matches(std::string_view line) const;
    // Where in `region` a line holding the keyword may lie, or npos when none can.
    size_t next_candidate(std::string_view region, size_t from);
    bool region_needs_every_line(std::string_view region);
    // Whole lines, the last one ending the region; false once `on_line` said stop.
    bool scan_lines(std::string_view region, const std::function<bool(const FoundLine&)>& on_line);
    bool offer(std::string_view line, const std::function<bool(const FoundLine&)>& on_line);
    // Looks at the start of a line too long to hold and keeps only its end
    // at the buffer's start; the number of bytes kept.
    size_t fold_long_piece(std::string_view piece);
    // True when the `filled` bytes held, the file's first, end their lines in lone carriage returns.
    bool takes_lone_returns(size_t filled) const;

    std::string m_needle;  // lower-cased
    bool m_needle_ascii = false;
    // A stretch of the needle that any line holding it must show as it
    // stands (CJK) or as ASCII in any case; empty when there is none.
    std::string m_probe;
    bool m_probe_verbatim = false;
    // The probe holds an "i" or a "k", which "İ" and the Kelvin sign lower-case to.
    bool m_probe_meets_specials = false;
    size_t m_head_bytes;

    std::string m_buffer;
    std::string m_lowered;  // the region being probed, ASCII lower-cased
    uint64_t m_line = 0;  // lines already passed
    char m_line_end = '\n';
    LongLine m_long;
};

}  // namespace velsor::ai::tools
