#pragma once
// Unicode text services (ICU underneath). Texts are UTF-8 byte strings; invalid sequences are
// tolerated everywhere and treated as U+FFFD where a character is needed.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

bool isValidUTF8(std::string_view text);

// Unicode default (locale-independent) full lowercase mapping.
std::string lowercase(std::string_view text);

// Removes Unicode White_Space (which includes the line separators and U+0085) from both ends.
std::string trimWhitespace(std::string_view text);

// The first maxCharacters extended grapheme clusters of the text, or the text unchanged when it
// has no more than that. Never splits a cluster.
std::string truncateGraphemes(std::string_view text, std::size_t maxCharacters);

// Normalization Form C, for comparing texts up to canonical equivalence.
std::string normalizeNFC(std::string_view text);

}  // namespace platform
