/*
 * Reads the place of a body piece from its header and collects the pieces per call id until the
 * last one arrives. The calls in progress sit in one map under a mutex, and each add() first drops
 * those left idle too long.
 */
#include "shell/body_pieces.hpp"

#include <charconv>

namespace velsor::shell {
namespace {

constexpr auto kIdleLimit = std::chrono::seconds(60);

}  // namespace

std::optional<PiecePlace> parse_piece_place(std::string_view header) {
    auto first = header.find(' ');
    auto second = first == std::string_view::npos ? first : header.find(' ', first + 1);
    if (second == std::string_view::npos || first == 0) return std::nullopt;
    PiecePlace place{std::string(header.substr(0, first)), 0, false};
    std::string_view index = header.substr(first + 1, second - first - 1);
    // The number must fill the whole field: "1x" stops early and is refused, and so is "-1", as
    // the index is unsigned.
    auto [end, error] = std::from_chars(index.data(), index.data() + index.size(), place.index);
    if (index.empty() || error != std::errc() || end != index.data() + index.size()) return std::nullopt;
    std::string_view kind = header.substr(second + 1);
    if (kind != "more" && kind != "last") return std::nullopt;
    place.last = kind == "last";
    return place;
}

Result<std::optional<std::vector<std::string>>> BodyPieces::add(const PiecePlace& place, const std::string& command,
                                                                std::string piece) {
    std::lock_guard lock(m_mutex);
    auto now = std::chrono::steady_clock::now();
    std::erase_if(m_pending, [&](const auto& entry) { return now - entry.second.touched > kIdleLimit; });
    if (place.index == 0) m_pending[place.id] = Pending{command, {}, now};
    auto found = m_pending.find(place.id);
    // The count of pieces held is the next index expected: after 0 and 1 only 2 fits. A mismatch,
    // a repeated piece included, drops the whole call, so the sender has to begin again at index
    // 0.
    if (found == m_pending.end() || found->second.command != command || found->second.pieces.size() != place.index) {
        if (found != m_pending.end()) m_pending.erase(found);
        return fail("the call's body arrived out of order; try again");
    }
    found->second.pieces.push_back(std::move(piece));
    found->second.touched = now;
    if (!place.last) return std::optional<std::vector<std::string>>();
    auto pieces = std::move(found->second.pieces);
    m_pending.erase(found);
    return std::optional(std::move(pieces));
}

}  // namespace velsor::shell
