#include "platform/x11/x11_window_list.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_bridge_platform.h"

namespace platform::x11 {
namespace {

// Layers of the windows that are not ordinary application windows, as a window server that
// stacks by layer gives them: panels above windows, menus and tooltips above those.
constexpr std::int64_t kFloatingLayer = 3;
constexpr std::int64_t kDockLayer = 20;
constexpr std::int64_t kPopUpLayer = 101;

constexpr unsigned long kAllDesktops = 0xFFFFFFFF;

// A property of 32-bit items (CARDINAL, WINDOW, ATOM) in full; nothing when it is absent, of
// another type, or the window has gone.
std::optional<std::vector<unsigned long>> longsProperty(Display* display, Window window, Atom property, Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, property, 0, 1L << 20, False, type, &actualType, &format,
                                        &count, &after, &data);
  std::optional<std::vector<unsigned long>> result;
  if (status == Success && actualType == type && format == 32) {
    // Xlib hands format 32 items out as longs, whatever their width on the wire.
    const long* items = reinterpret_cast<const long*>(data);
    result.emplace();
    for (unsigned long i = 0; i < count; ++i) result->push_back(static_cast<unsigned long>(items[i]) & 0xFFFFFFFFUL);
  }
  if (data) XFree(data);
  return result;
}

std::optional<unsigned long> longProperty(Display* display, Window window, Atom property, Atom type) {
  const auto values = longsProperty(display, window, property, type);
  if (!values || values->empty()) return std::nullopt;
  return values->front();
}

class WindowLister {
 public:
  WindowLister(Connection& connection, std::uint32_t options)
      : connection_(connection), display_(connection.display()), root_(connection.root()), options_(options) {}

  Json list() {
    Json descriptions = Json::array();
    if (connection_.lost()) return descriptions;
    const bool managed = windowManagerAlive();
    std::vector<Window> windows;
    bool fromManager = false;
    if (managed) {
      if (auto stacking = longsProperty(display_, root_, atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW)) {
        windows.assign(stacking->rbegin(), stacking->rend());
        fromManager = true;
      }
    }
    if (!fromManager) windows = topLevelWindows();
    const auto currentDesktop = longProperty(display_, root_, atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL);
    for (Window window : windows) {
      if (auto description = describe(window, managed, fromManager, currentDesktop))
        descriptions.push_back(std::move(*description));
    }
    return descriptions;
  }

 private:
  Atom atom(const char* name) { return connection_.atom(name); }

  // A window manager that has gone leaves _NET_SUPPORTING_WM_CHECK (and the rest) on the root;
  // only a check window that still names itself proves that it runs.
  bool windowManagerAlive() {
    const Atom check = atom("_NET_SUPPORTING_WM_CHECK");
    const auto window = longProperty(display_, root_, check, XA_WINDOW);
    if (!window || *window == None) return false;
    const auto self = longProperty(display_, static_cast<Window>(*window), check, XA_WINDOW);
    return self && *self == *window;
  }

  // The root's children, front to back, that a user could see as windows of their own.
  std::vector<Window> topLevelWindows() {
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> windows;
    if (!XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) return windows;
    for (unsigned int i = count; i-- > 0;) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, children[i], &attributes)) continue;
      if (attributes.map_state == IsUnmapped || attributes.c_class != InputOutput || attributes.override_redirect)
        continue;
      windows.push_back(children[i]);
    }
    if (children) XFree(children);
    return windows;
  }

  // Nothing for a type that is never listed; otherwise the layer.
  std::optional<std::int64_t> layerOf(Window window) {
    const auto types = longsProperty(display_, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM);
    if (!types || types->empty()) return 0;
    const Atom type = static_cast<Atom>(types->front());
    if (type == atom("_NET_WM_WINDOW_TYPE_NORMAL") || type == atom("_NET_WM_WINDOW_TYPE_DIALOG")) return 0;
    if (type == atom("_NET_WM_WINDOW_TYPE_DESKTOP")) return std::nullopt;
    if (type == atom("_NET_WM_WINDOW_TYPE_DOCK")) return kDockLayer;
    for (const char* popUp : {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                              "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                              "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"}) {
      if (type == atom(popUp)) return kPopUpLayer;
    }
    return kFloatingLayer;  // toolbars, menus, utility windows, splash screens, unknown types
  }

  bool onScreen(Window window, const XWindowAttributes& attributes, std::optional<unsigned long> currentDesktop) {
    if (attributes.map_state != IsViewable) return false;
    if (auto states = longsProperty(display_, window, atom("_NET_WM_STATE"), XA_ATOM)) {
      const Atom hidden = atom("_NET_WM_STATE_HIDDEN");
      if (std::find(states->begin(), states->end(), hidden) != states->end()) return false;
    }
    const auto desktop = longProperty(display_, window, atom("_NET_WM_DESKTOP"), XA_CARDINAL);
    if (desktop && currentDesktop && *desktop != kAllDesktops && *desktop != *currentDesktop) return false;
    return true;
  }

  std::optional<Json> describe(Window window, bool managed, bool fromManager,
                               std::optional<unsigned long> currentDesktop) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;  // gone meanwhile
    // The client list of a window manager only holds managed windows; any other list is checked here.
    if (!fromManager && (attributes.override_redirect || attributes.c_class != InputOutput)) return std::nullopt;
    const auto layer = layerOf(window);
    if (!layer) return std::nullopt;
    if ((options_ & kWindowListOnScreenOnly) && !onScreen(window, attributes, currentDesktop)) return std::nullopt;

    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child)) return std::nullopt;
    const long border = attributes.border_width;
    long left = x - border, top = y - border;
    long width = attributes.width + 2 * border, height = attributes.height + 2 * border;
    if (managed) {
      if (auto frame = longsProperty(display_, window, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL); frame && frame->size() >= 4) {
        left -= static_cast<long>((*frame)[0]);
        top -= static_cast<long>((*frame)[2]);
        width += static_cast<long>((*frame)[0] + (*frame)[1]);
        height += static_cast<long>((*frame)[2] + (*frame)[3]);
      }
    }
    if (auto shadow = longsProperty(display_, window, atom("_GTK_FRAME_EXTENTS"), XA_CARDINAL); shadow && shadow->size() >= 4) {
      left += static_cast<long>((*shadow)[0]);
      top += static_cast<long>((*shadow)[2]);
      width = std::max(0L, width - static_cast<long>((*shadow)[0] + (*shadow)[1]));
      height = std::max(0L, height - static_cast<long>((*shadow)[2] + (*shadow)[3]));
    }
    return Json{{"kCGWindowLayer", *layer},
                {"kCGWindowNumber", static_cast<std::int64_t>(window)},
                {"kCGWindowBounds", {{"X", left}, {"Y", top}, {"Width", width}, {"Height", height}}}};
  }

  Connection& connection_;
  Display* display_;
  Window root_;
  std::uint32_t options_;
};

}  // namespace

Json windowDescriptions(Connection& connection, std::uint32_t options) { return WindowLister(connection, options).list(); }

}  // namespace platform::x11
