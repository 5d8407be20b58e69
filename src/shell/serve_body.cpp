/*
 * Holds a request body as references to its arrived chunks, then lends them out in order, one view
 * per call.
 */
#include "shell/serve_body.hpp"

namespace velsor::shell {

ReceivedBody::~ReceivedBody() {
    for (GBytes* piece : m_pieces)
        if (piece) g_bytes_unref(piece);
}

void ReceivedBody::add(GBytes* piece) {
    m_last_piece = std::chrono::steady_clock::now();
    // An empty piece resets the idle clock but isn't stored, because an empty view from the source
    // marks the end.
    if (g_bytes_get_size(piece) > 0) m_pieces.push_back(g_bytes_ref(piece));
}

bool ReceivedBody::idle_for(std::chrono::steady_clock::duration limit) const {
    return std::chrono::steady_clock::now() - m_last_piece > limit;
}

json_text::TextSource ReceivedBody::source(std::shared_ptr<ReceivedBody> self) {
    return [self = std::move(self)]() -> Result<std::string_view> {
        auto& pieces = self->m_pieces;
        size_t& next = self->m_next;
        // The previous view dies here; nulling its slot stops the destructor from releasing that
        // piece twice.
        if (next > 0 && pieces[next - 1]) {
            g_bytes_unref(pieces[next - 1]);
            pieces[next - 1] = nullptr;
        }
        if (next >= pieces.size()) return std::string_view();
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(pieces[next++], &size));
        return std::string_view(data, size);
    };
}

}  // namespace velsor::shell
