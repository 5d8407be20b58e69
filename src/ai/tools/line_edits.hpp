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

// `edits` as the model sent it. The error is the message for the model; on any
// error nothing is to be written.
Result<EditedText> apply_line_edits(std::string_view text, const nlohmann::json& edits);

}  // namespace velsor::ai::tools
