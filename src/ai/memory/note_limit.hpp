#pragma once
// How long one remembered note may be. Real notes are a few sentences (a
// distillation asks for a few hundred tokens); the bound keeps one note from
// making every later read and rewrite of its store slow.

#include "util/result.hpp"

#include <fmt/format.h>

#include <string_view>

namespace velsor::ai::memory {

inline constexpr size_t kNoteLimit = size_t{64} << 10;

// "The note is N bytes long; it may be at most 64 KiB (65536 bytes)", `what`
// naming the text.
inline Status check_note_size(std::string_view text, std::string_view what = "note") {
    if (text.size() <= kNoteLimit) return {};
    return fail(fmt::format("The {} is {} bytes long; it may be at most {} KiB ({} bytes)", what, text.size(),
                            kNoteLimit >> 10, kNoteLimit));
}

}  // namespace velsor::ai::memory
