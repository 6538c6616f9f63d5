/*
 * Converts lists of URI texts to and from the two clipboard file-list formats, and turns URI texts
 * into pasteboard URL objects. Each writer joins URIs with its format's line endings.
 * gnomeCopiedFilesEntries checks the leading verb and hands the rest to uriListEntries. urlObjects
 * drops texts that fail to parse and file URIs that isLocalFileURL rejects.
 */
#include "platform/x11/x11_clipboard_formats.h"

#include "platform/x11/x11_selection_contents.h"

namespace platform::x11 {

// Every URI, the last included, is followed by CRLF, so an empty list gives empty text.
std::string uriListText(const std::vector<std::string>& uris) {
  std::string text;
  for (const auto& uri : uris) {
    text += uri;
    text += "\r\n";
  }
  return text;
}

// Always writes "copy", never "cut"; for example, URIs a and b give "copy\na\nb".
std::string gnomeCopiedFilesText(const std::vector<std::string>& uris) {
  std::string text = "copy";
  for (const auto& uri : uris) {
    text += '\n';
    text += uri;
  }
  return text;
}

std::optional<std::vector<std::string>> gnomeCopiedFilesEntries(std::string_view text) {
  const std::size_t end = text.find('\n');
  std::string_view first = text.substr(0, end);
  // A CR before the first line feed is dropped, so a first line ending in CRLF is accepted.
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (first != "copy" && first != "cut") return std::nullopt;
  // "copy" or "cut" with no line feed after it is an empty list, not a failure.
  if (end == std::string_view::npos) return std::vector<std::string>{};
  // The rest is a URI list without comments; the shared parser also copes with CRLF.
  return uriListEntries(text.substr(end + 1));
}

bool isLocalFileURL(const Url& url) {
  if (!url.isFileURL()) return false;
  std::string_view rest = std::string_view(url.absoluteString()).substr(url.scheme().size() + 1);
  if (!rest.starts_with("//")) return true;  // "file:/path": no authority at all
  rest.remove_prefix(2);
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.empty()) return true;
  // The length test comes first, so the loop can index "localhost" without running past its end.
  if (host.size() != 9) return false;
  for (std::size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != "localhost"[i]) return false;
  }
  return true;
}

std::vector<PasteboardObject> urlObjects(const std::vector<std::string>& uris, bool fileURLsOnly) {
  std::vector<PasteboardObject> objects;
  for (const auto& text : uris) {
    auto url = Url::fromString(text);
    if (!url) continue;
    // A file on another machine is no file here, whichever reading is asked for.
    if (url->isFileURL() ? !isLocalFileURL(*url) : fileURLsOnly) continue;
    objects.push_back({std::move(url)});
  }
  return objects;
}

std::vector<std::string> fileURLTexts(const std::vector<PasteboardItem>& items) {
  std::vector<std::string> uris;
  for (const auto& item : items) {
    for (const auto& [type, data] : item.representations) {
      if (type != kFileURLType) continue;
      uris.push_back(data);
      // The break keeps only the item's first representation of the file URL type.
      break;
    }
  }
  return uris;
}

}  // namespace platform::x11
