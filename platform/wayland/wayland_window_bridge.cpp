#include "platform/wayland/wayland_window_bridge.h"

#include <cstdlib>

#include "platform/serving_process.h"
#include "platform/wayland/kwin_window_list.h"
#include "platform/wayland/sway_window_list.h"
#include "platform/wayland/wayland_clipboard_reader.h"
#include "platform/wayland/wayland_clipboard_server.h"
#include "platform/x11/x11_clipboard_formats.h"
#include "platform/x11/x11_clipboard_server.h"

namespace platform::wayland {

// The data-control clipboard where the session has one, else the X11 one it stands in front of.
class WaylandSessionWindowBridgePlatform::SessionClipboard : public Pasteboard {
 public:
  explicit SessionClipboard(Pasteboard& x11) : x11_(x11) {}

  std::int64_t changeCount() override { return 0; }
  std::optional<std::vector<std::string>> types() override { return std::nullopt; }
  std::optional<std::string> stringForType(const std::string&) override { return std::nullopt; }
  std::optional<PropertyList> propertyListForType(const std::string&) override { return std::nullopt; }

  std::optional<std::vector<PasteboardObject>> readURLs(bool fileURLsOnly) override {
    auto connection = DataControlConnection::open(monotonicMicroseconds() + kClipboardConversionTimeoutMicroseconds);
    if (!connection) return x11_.readURLs(fileURLsOnly);
    const auto uris = readClipboardURIs(*connection);
    if (!uris) return std::nullopt;
    return x11::urlObjects(*uris, fileURLsOnly);
  }

  bool setDataForType(PasteboardItem& item, const std::string& data, const std::string& type) override {
    return x11_.setDataForType(item, data, type);
  }
  void clearContents() override {}

  bool writeObjects(const std::vector<PasteboardItem>& items) override {
    const auto uris = x11::fileURLTexts(items);
    if (uris.empty()) return false;
    // The serving process finds out which clipboard the session has: this one stays off both
    // displays, so that no connection is ever shared across the fork.
    return startServingProcess([&uris](ServingChannel& channel) {
      const int status = wayland::runClipboardServer(uris, channel);
      if (status != kNoDataControl) return status;
      return x11::runClipboardServer(uris, channel);
    });
  }

 private:
  Pasteboard& x11_;
};

WaylandSessionWindowBridgePlatform::WaylandSessionWindowBridgePlatform()
    : clipboard_(std::make_unique<SessionClipboard>(X11WindowBridgePlatform::generalPasteboard())) {}

WaylandSessionWindowBridgePlatform::~WaylandSessionWindowBridgePlatform() = default;

Pasteboard& WaylandSessionWindowBridgePlatform::generalPasteboard() { return *clipboard_; }

std::optional<Json> WaylandSessionWindowBridgePlatform::copyWindowInfo(std::uint32_t options,
                                                                        std::uint32_t relativeToWindow) {
  if (auto sway = swayWindowDescriptions(options)) return sway;
  // KWin is asked only in a Wayland session: on an X11 desktop its list is the X11 one, and a
  // plain X11 desktop is spared the question to the bus.
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
    if (auto kwin = kwinWindowDescriptions(options)) return kwin;
  }
  return X11WindowBridgePlatform::copyWindowInfo(options, relativeToWindow);
}

}  // namespace platform::wayland
