#pragma once
// The general clipboard on X11: the CLIPBOARD selection. Reading asks its owner for a file list
// (see x11_clipboard_reader.h) over a connection that is opened only when a read needs it;
// writing starts a serving process (see x11_clipboard_server.h) and never opens a connection in
// this process. Only the URL reads and the file-URL writes that panescout makes are supported.
#include <functional>

#include "platform/pasteboard.h"
#include "platform/x11/x11_xcb.h"

namespace platform::x11 {

class X11ClipboardPasteboard : public Pasteboard {
 public:
  // Answers the connection to read through, or null when there is no display.
  using ConnectionSource = std::function<const XcbDisplay*()>;
  explicit X11ClipboardPasteboard(ConnectionSource connection) : connection_(std::move(connection)) {}

  std::int64_t changeCount() override { return 0; }
  std::optional<std::vector<std::string>> types() override { return std::nullopt; }
  std::optional<std::vector<PasteboardObject>> readURLs(bool fileURLsOnly) override;
  std::optional<std::string> stringForType(const std::string&) override { return std::nullopt; }
  std::optional<PropertyList> propertyListForType(const std::string&) override { return std::nullopt; }

  // Only file URLs can be offered; any other type is refused.
  bool setDataForType(PasteboardItem& item, const std::string& data, const std::string& type) override;
  // Taking the selection is what replaces the old contents, so clearing alone does nothing.
  void clearContents() override {}
  bool writeObjects(const std::vector<PasteboardItem>& items) override;

 private:
  ConnectionSource connection_;
};

}  // namespace platform::x11
