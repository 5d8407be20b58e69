/*
 * Lower-cases names: ASCII-only text is changed byte by byte, while other text is first made valid
 * UTF-8, as GLib's g_utf8_strdown requires, and may come out with a different length in bytes.
 */
#include "fs/name_folding.hpp"

#include "util/utf8.hpp"

#include <glib.h>

namespace velsor::fs {

std::string fold_lower(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) { ascii = false; break; }
    if (ascii) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return out;
    }
    std::string valid = utf8::is_valid(text) ? std::string(text) : utf8::lossy(text);
    gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
    std::string out(lowered);
    g_free(lowered);
    return out;
}

}  // namespace velsor::fs
