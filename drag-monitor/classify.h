#pragma once
// What kind of drag is on the drag pasteboard, judged from its type names and, where the names do
// not decide, from its URLs and texts.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard.h"

namespace dragmonitor {

inline constexpr std::array<std::string_view, 3> creativeAppDragMarkers = {
    "com.adobe.illustrator", "com.adobe.photoshop", "com.adobe.cep.dnd"};
inline constexpr std::array<std::string_view, 4> filePromiseMarkers = {
    "nsfilepromiseitemmetadata", "nsfilepromiseid", "promised-file-name", "promised-file-url"};
inline constexpr std::array<std::string_view, 4> screenshotImageTypes = {
    "public.png", "apple png pasteboard type", "public.tiff", "next tiff v4.0 pasteboard type"};
inline constexpr std::array<std::string_view, 26> directMediaTypeHints = {
    "public.image", "public.png", "public.jpeg", "public.jpg", "public.tiff", "public.gif", "public.webp",
    "public.heic", "public.heif", "com.compuserve.gif", "image/", "png", "jpeg", "jpg", "tiff", "gif", "webp",
    "public.movie", "public.video", "com.apple.quicktime-movie", "mpeg-4", "video/", "mp4", "m4v", "mov", "webm"};
inline constexpr std::array<std::string_view, 9> indirectMediaTypeHints = {
    "public.url", "public.file-url", "nsurl", "url", "uri", "public.html", "html", "webarchive", "promise"};
inline constexpr std::array<std::string_view, 5> textProbeTokens = {"html", "url", "uri", "text", "utf"};

std::vector<std::string> dragTypeNames(platform::Pasteboard& pasteboard);
bool isUnsupportedCreativeAppInternalDrag(const std::vector<std::string>& types);
bool isMacScreenshotThumbnailPromise(const std::vector<std::string>& types);
bool isLikelyVisualMediaDragPayload(platform::Pasteboard& pasteboard, const std::vector<std::string>& types);

// Helpers shared with the payload collector.
std::vector<std::string> lowercasedNames(const std::vector<std::string>& names);
template <std::size_t N>
bool containsAny(std::string_view name, const std::array<std::string_view, N>& tokens) {
  for (auto token : tokens)
    if (name.find(token) != std::string_view::npos) return true;
  return false;
}

}  // namespace dragmonitor
