#pragma once
// Keeping secrets out of texts that are shown, stored or logged.

#include <span>
#include <string>

namespace velsor {

// Keys shorter than this are left alone: no service issues one, and replacing
// a letter or two would deface every word that holds them.
inline constexpr size_t kShortestRedactedSecret = 8;

// `text` with every secret, as it stands and as a URL's query carries it,
// replaced by "***".
std::string without_secrets(std::string text, std::span<const std::string> secrets);

}  // namespace velsor
