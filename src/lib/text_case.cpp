#include "lib/text_case.hpp"

#include "util/utf8.hpp"

#include <glib.h>

namespace velsor {

std::string unicode_lower(std::string_view text) {
    std::string valid = utf8::lossy(text);
    bool ascii = true;
    for (unsigned char c : valid) ascii = ascii && c < 0x80;
    if (ascii) {
        for (char& c : valid) c = static_cast<char>(g_ascii_tolower(c));
        return valid;
    }
    gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
    std::string out(lowered);
    g_free(lowered);
    return out;
}

}  // namespace velsor
