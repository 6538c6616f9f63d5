#pragma once
// The two ways file lists travel on the X11 CLIPBOARD, and which URIs name local files. Plain
// text in, plain text out: no X connection is needed here.
//
//   text/uri-list                  one URI a line, each line ended by CRLF; "#" lines are comments
//   x-special/gnome-copied-files   "copy" or "cut" on the first line, then one URI a line, with no
//                                  line feed after the last
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard.h"

namespace platform::x11 {

inline constexpr const char* kUriListTarget = "text/uri-list";
inline constexpr const char* kGnomeCopiedFilesTarget = "x-special/gnome-copied-files";

std::string uriListText(const std::vector<std::string>& uris);
std::string gnomeCopiedFilesText(const std::vector<std::string>& uris);

// The URIs after the "copy" or "cut" line. Nothing when the first line is neither: the text is
// then some other program's private format.
std::optional<std::vector<std::string>> gnomeCopiedFilesEntries(std::string_view text);

// A file URI that names a file on this machine: no host, or "localhost" (in any case).
bool isLocalFileURL(const Url& url);

// The URL objects for a list of URI texts, in order. Texts that are not URIs are left out, and so
// are file URIs of other hosts; with fileURLsOnly, every URI that is not a local file too.
std::vector<PasteboardObject> urlObjects(const std::vector<std::string>& uris, bool fileURLsOnly);

// The file URL of each item that has one (its first), in order: what a write puts on the clipboard.
std::vector<std::string> fileURLTexts(const std::vector<PasteboardItem>& items);

}  // namespace platform::x11
