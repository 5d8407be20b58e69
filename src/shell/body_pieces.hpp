#pragma once
// A call's body that the page sends as several requests. WebKit takes a second
// to hand over one 60 MB request body, and well under half that for the same
// bytes as 4 MB requests, so the page splits large bodies; each piece says
// where it belongs ("ID INDEX more|last"), and the call runs once its last
// piece is in. Private to the shell: the router uses it.

#include "util/result.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::shell {

// The request header that carries a piece's place.
inline constexpr const char* kPieceHeader = "X-Velsor-Piece";

struct PiecePlace {
    std::string id;
    size_t index = 0;
    bool last = false;
};

// The place a request's piece header gives, or nothing when it is malformed.
std::optional<PiecePlace> parse_piece_place(std::string_view header);

class BodyPieces {
public:
    // Keeps `piece` of the call `command`; once the last piece is in, gives the
    // whole body's pieces in order (and forgets the call). Index 0 always starts
    // the call afresh; any other piece must come next in its call's order.
    Result<std::optional<std::vector<std::string>>> add(const PiecePlace& place, const std::string& command,
                                                        std::string piece);

private:
    struct Pending {
        std::string command;
        std::vector<std::string> pieces;
        std::chrono::steady_clock::time_point touched;
    };
    std::mutex m_mutex;
    // A page that was closed or reloaded halfway leaves its pieces here until
    // they have been idle for a while.
    std::map<std::string, Pending> m_pending;
};

}  // namespace velsor::shell
