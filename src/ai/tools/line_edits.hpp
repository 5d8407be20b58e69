#pragma once
// A batch of line edits (replace, insert, delete) checked whole and applied
// from the highest line down, so that every edit uses the line numbers of the
// text as read. Edits that overlap are refused: no order could honour both.

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace velsor::ai::tools {

struct EditedText {
    std::string text;
    size_t lines_before = 0;
    size_t lines_after = 0;
    std::string summary;  // one line per edit, lowest line first
};

// What a file's bytes carry besides its text: a UTF-8 byte-order mark (what
// Windows tools write) and the line ending most of its lines have. They are
// the file's, not the model's: text the model sends for it takes them on.
struct FileForm {
    bool mark = false;
    std::string_view ending = "\n";
};

// The form of a file's bytes; a new file's is the default (no mark, "\n").
FileForm form_of(std::string_view bytes);

// `bytes` without a leading byte-order mark.
std::string_view without_mark(std::string_view bytes);

// The model's text for a whole file in `form`: the mark put back when the
// file had one and dropped when it had none, and, when the text ends its
// lines with "\n" alone, those ends made the file's own.
std::string in_file_form(std::string_view text, const FileForm& form);

// `edits` as the model sent it. The error is the message for the model; on any
// error nothing is to be written.
Result<EditedText> apply_line_edits(std::string_view text, const nlohmann::json& edits);

}  // namespace velsor::ai::tools
