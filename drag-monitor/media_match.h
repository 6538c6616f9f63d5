#pragma once
// Does a text or a URL refer to an image or a video?
#include <array>
#include <string_view>

#include "platform/url.h"

namespace dragmonitor {

inline constexpr std::array<std::string_view, 13> imageExtensions = {
    "png", "apng", "jpg", "jpeg", "gif", "webp", "avif", "bmp", "tif", "tiff", "svg", "heic", "heif"};
inline constexpr std::array<std::string_view, 7> videoExtensions = {"mp4", "m4v", "mov", "webm", "avi", "mkv", "ogv"};

inline constexpr std::array<std::string_view, 5> inlineMediaMarkers = {"data:image/", "data:video/", "<img", "<video",
                                                                      "<source"};

// The regular expression whose answer stringLooksLikeVisualMediaReference gives (after the
// inline markers), searched in the lowercased text.
inline constexpr std::string_view mediaUrlPattern =
    "(?i)(https?|file)://[^\\s\"'<>]+\\.(png|apng|jpe?g|gif|webp|avif|bmp|tiff?|svg|heic|heif|mp4|m4v|mov|webm|avi|"
    "mkv|ogv)(\\?[^ \\s\"'<>]*)?(#[^ \\s\"'<>]*)?";

// Linear in the text's length, lowercasing included.
bool stringLooksLikeVisualMediaReference(std::string_view text);
bool urlLooksLikeVisualMedia(const platform::Url& url);

}  // namespace dragmonitor
