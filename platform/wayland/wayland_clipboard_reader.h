#pragma once
// Reading the URIs on a Wayland clipboard through data-control, with the rules of the X11 reader:
// text/uri-list, else x-special/gnome-copied-files, each received through a pipe within one
// deadline, so an owner that never writes (or never closes its end) costs that long and no more.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/wayland_data_control.h"

namespace platform::wayland {

inline constexpr std::int64_t kClipboardConversionTimeoutMicroseconds = 500000;
// Far beyond any file list; a larger value is not a file list.
inline constexpr std::size_t kMaxClipboardBytes = 64 * 1024 * 1024;

// The URI texts in the owner's order: empty when the clipboard is empty or offers no file list;
// nothing when the owner did not answer in time or the connection failed.
std::optional<std::vector<std::string>> readClipboardURIs(
    DataControlConnection& connection, std::int64_t conversionTimeout = kClipboardConversionTimeoutMicroseconds);

}  // namespace platform::wayland
