/*
 * Blanks out known keys in a text by substring search, each looked for first as it stands and then
 * in its query-encoded form.
 */
#include "util/secret_text.hpp"

#include "util/url_query.hpp"

#include <string_view>

namespace velsor {

std::string without_secrets(std::string text, std::span<const std::string> secrets) {
    for (const std::string& secret : secrets) {
        if (secret.size() < kShortestRedactedSecret) continue;
        const std::string encoded = url_encode_query(secret);
        for (std::string_view form : {std::string_view(secret), std::string_view(encoded)}) {
            // Resumes behind the three stars just written.
            for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 3)) {
                text.replace(at, form.size(), "***");
            }
        }
    }
    return text;
}

}  // namespace velsor
