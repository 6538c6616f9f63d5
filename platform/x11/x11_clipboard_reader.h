#pragma once
// Reading the URIs on the CLIPBOARD selection, the way a one-shot reader must: ask the owner for
// TARGETS, then for text/uri-list, else x-special/gnome-copied-files, each conversion (INCR chunks
// included) bounded by one deadline, so an owner that never answers costs that long and no more.
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

inline constexpr std::int64_t kClipboardConversionTimeoutMicroseconds = 500000;
// Only the beginning of a value is read, up to this size (some 160,000 paths of 100 bytes), and
// of a list only its first lines: many times more than anyone copies, and what bounds the memory
// a read takes. A value cut at the size keeps only its whole lines.
inline constexpr std::size_t kMaxClipboardBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxClipboardLines = 100000;

// The URI texts in the owner's order: empty when nobody owns CLIPBOARD or the owner offers no file
// list; nothing when the owner did not answer in time or the connection is lost.
std::optional<std::vector<std::string>> readClipboardURIs(
    xcb_connection_t* connection, xcb_window_t root,
    std::int64_t conversionTimeout = kClipboardConversionTimeoutMicroseconds);

}  // namespace platform::x11
