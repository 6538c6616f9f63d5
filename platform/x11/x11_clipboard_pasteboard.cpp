/*
 * Connects the X11 CLIPBOARD to the Pasteboard interface: each URL read asks the connection source
 * afresh and reads through readClipboardURIs, while writes hand the file-URL texts to a started
 * clipboard server.
 */
#include "platform/x11/x11_clipboard_pasteboard.h"

#include "platform/x11/x11_clipboard_formats.h"
#include "platform/x11/x11_clipboard_reader.h"
#include "platform/x11/x11_clipboard_server.h"

namespace platform::x11 {

std::optional<std::vector<PasteboardObject>> X11ClipboardPasteboard::readURLs(bool fileURLsOnly) {
  const XcbDisplay* display = connection_();
  if (!display) return std::nullopt;
  const auto uris = readClipboardURIs(display->get(), display->root);
  // Nothing here means no answer in time or a lost connection; an empty list still counts as a
  // read.
  if (!uris) return std::nullopt;
  return urlObjects(*uris, fileURLsOnly);
}

bool X11ClipboardPasteboard::setDataForType(PasteboardItem& item, const std::string& data, const std::string& type) {
  if (type != kFileURLType) return false;
  item.representations.emplace_back(type, data);
  return true;
}

bool X11ClipboardPasteboard::writeObjects(const std::vector<PasteboardItem>& items) {
  const auto uris = fileURLTexts(items);
  // With no file URL to offer, no serving process is started.
  if (uris.empty()) return false;
  return startClipboardServer(uris);
}

}  // namespace platform::x11
