#include "platform/x11/x11_window_list.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/window_bridge_platform.h"
#include "platform/x11/x11_xcb.h"

namespace platform::x11 {
namespace {

// Layers of the windows that are not ordinary application windows, as a window server that
// stacks by layer gives them: panels above windows, menus and tooltips above those.
constexpr std::int64_t kFloatingLayer = 3;
constexpr std::int64_t kDockLayer = 20;
constexpr std::int64_t kPopUpLayer = 101;

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

enum AtomName {
  kSupportingWMCheck,
  kClientListStacking,
  kCurrentDesktop,
  kWMDesktop,
  kWMState,
  kWMStateHidden,
  kWMWindowType,
  kTypeNormal,
  kTypeDialog,
  kTypeDesktop,
  kTypeDock,
  kTypeDropdownMenu,
  kTypePopupMenu,
  kTypeTooltip,
  kTypeNotification,
  kTypeCombo,
  kTypeDnd,
  kFrameExtents,
  kGtkFrameExtents,
  kAtomCount
};

constexpr std::array<const char*, kAtomCount> kAtomNames = {
    "_NET_SUPPORTING_WM_CHECK",          "_NET_CLIENT_LIST_STACKING",      "_NET_CURRENT_DESKTOP",
    "_NET_WM_DESKTOP",                   "_NET_WM_STATE",                  "_NET_WM_STATE_HIDDEN",
    "_NET_WM_WINDOW_TYPE",               "_NET_WM_WINDOW_TYPE_NORMAL",     "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DESKTOP",       "_NET_WM_WINDOW_TYPE_DOCK",       "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",    "_NET_WM_WINDOW_TYPE_TOOLTIP",    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",         "_NET_WM_WINDOW_TYPE_DND",        "_NET_FRAME_EXTENTS",
    "_GTK_FRAME_EXTENTS",
};

// The 32-bit items of a property reply; nothing when the property is absent, of another type, or
// the window has gone (no reply).
std::optional<std::vector<std::uint32_t>> items(xcb_get_property_reply_t* reply, xcb_atom_t type) {
  if (!reply || reply->type != type || reply->format != 32) return std::nullopt;
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  const int count = xcb_get_property_value_length(reply) / 4;
  return std::vector<std::uint32_t>(data, data + count);
}

std::optional<std::uint32_t> firstItem(xcb_get_property_reply_t* reply, xcb_atom_t type) {
  auto values = items(reply, type);
  if (!values || values->empty()) return std::nullopt;
  return values->front();
}

// Any client may write any of these properties, megabytes of them: each is read only as far as
// it is ever used, in 32-bit units.
constexpr std::uint32_t kOneItem = 1;
constexpr std::uint32_t kExtentItems = 4;
// _NET_WM_STATE holds a dozen atoms at most in practice; HIDDEN beyond this many is not seen.
constexpr std::uint32_t kStateItems = 64;

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                      std::uint32_t units, std::uint32_t offset = 0) {
  return xcb_get_property(c, 0, window, property, type, offset, units);
}

// The first occurrence of each window, in order, and no more than kMaxListedWindows of them: a
// root property can name one window tens of thousands of times, or name windows that never were.
std::vector<xcb_window_t> distinctWindows(const std::vector<xcb_window_t>& windows) {
  std::vector<xcb_window_t> distinct;
  std::unordered_set<xcb_window_t> seen;
  for (xcb_window_t window : windows) {
    if (distinct.size() >= kMaxListedWindows) break;
    if (window != XCB_WINDOW_NONE && seen.insert(window).second) distinct.push_back(window);
  }
  return distinct;
}

// The window list is read over a connection of its own with XCB, which, unlike Xlib, lets every
// request for every window be sent before the first answer is awaited: a handful of round trips
// for the whole desktop instead of several per window.
class WindowLister {
 public:
  WindowLister(xcb_connection_t* connection, xcb_window_t root, std::uint32_t options)
      : c_(connection), root_(root), options_(options) {}

  Json list() {
    // Only names the server knows: a property under a name nobody ever made cannot be set. On a
    // lost connection every atom is None, and so every answer is empty.
    atoms_ = internAtoms(c_, kAtomNames, true).value_or(std::array<xcb_atom_t, kAtomCount>{});
    auto check = askProperty(c_, root_, atoms_[kSupportingWMCheck], XCB_ATOM_WINDOW, kOneItem);
    auto stacking = askProperty(c_, root_, atoms_[kClientListStacking], XCB_ATOM_WINDOW, kStackingItems);
    auto desktop = askProperty(c_, root_, atoms_[kCurrentDesktop], XCB_ATOM_CARDINAL, kOneItem);
    const auto checkReply = own(xcb_get_property_reply(c_, check, nullptr));
    const auto stackingReply = own(xcb_get_property_reply(c_, stacking, nullptr));
    const auto desktopReply = own(xcb_get_property_reply(c_, desktop, nullptr));
    currentDesktop_ = firstItem(desktopReply.get(), XCB_ATOM_CARDINAL);

    managed_ = windowManagerAlive(firstItem(checkReply.get(), XCB_ATOM_WINDOW));
    std::vector<xcb_window_t> windows;
    bool fromManager = false;
    if (managed_) {
      if (auto list = stackingList(stackingReply.get())) {
        windows.assign(list->rbegin(), list->rend());
        fromManager = true;
      }
    }
    if (!fromManager) windows = topLevelWindows();
    return describe(distinctWindows(windows), fromManager);
  }

 private:
  // The stacking list, bottom to top. A list longer than the first read is read again from its
  // end: the front windows are at the end, and only so many are ever considered.
  std::optional<std::vector<std::uint32_t>> stackingList(xcb_get_property_reply_t* first) {
    auto list = items(first, XCB_ATOM_WINDOW);
    if (!list || first->bytes_after == 0) return list;
    const std::uint64_t total = (static_cast<std::uint64_t>(list->size()) * 4 + first->bytes_after) / 4;
    const auto offset = static_cast<std::uint32_t>(total - std::min<std::uint64_t>(total, kStackingItems));
    const auto tail = own(xcb_get_property_reply(
        c_, askProperty(c_, root_, atoms_[kClientListStacking], XCB_ATOM_WINDOW, kStackingItems, offset), nullptr));
    return items(tail.get(), XCB_ATOM_WINDOW);
  }

  // A window manager that has gone leaves _NET_SUPPORTING_WM_CHECK (and the rest) on the root;
  // only a check window that still names itself proves that it runs.
  bool windowManagerAlive(std::optional<std::uint32_t> check) {
    if (!check || *check == XCB_WINDOW_NONE) return false;
    const auto reply = own(xcb_get_property_reply(
        c_, askProperty(c_, *check, atoms_[kSupportingWMCheck], XCB_ATOM_WINDOW, kOneItem), nullptr));
    const auto self = firstItem(reply.get(), XCB_ATOM_WINDOW);
    return self && *self == *check;
  }

  // The root's children, front to back, that a user could see as windows of their own.
  std::vector<xcb_window_t> topLevelWindows() {
    std::vector<xcb_window_t> windows;
    const auto tree = own(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (!tree) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int all = xcb_query_tree_children_length(tree.get());
    // The front ones (the end of the list); any client can make top-level windows by the thousand.
    const int count = std::min(all, static_cast<int>(kMaxListedWindows));
    children += all - count;
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = count; i-- > 0;) cookies.push_back(xcb_get_window_attributes(c_, children[i]));
    for (int i = count, k = 0; i-- > 0; ++k) {
      const auto attributes = own(xcb_get_window_attributes_reply(c_, cookies[k], nullptr));
      if (!attributes || attributes->map_state == XCB_MAP_STATE_UNMAPPED ||
          attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT || attributes->override_redirect)
        continue;
      windows.push_back(children[i]);
    }
    return windows;
  }

  struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t type, state, desktop, frame, shadow;
  };

  Json describe(const std::vector<xcb_window_t>& windows, bool fromManager) {
    std::vector<Asked> asked;
    asked.reserve(windows.size());
    for (xcb_window_t window : windows) {
      asked.push_back({xcb_get_window_attributes(c_, window), xcb_get_geometry(c_, window),
                       xcb_translate_coordinates(c_, window, root_, 0, 0),
                       askProperty(c_, window, atoms_[kWMWindowType], XCB_ATOM_ATOM, kOneItem),
                       askProperty(c_, window, atoms_[kWMState], XCB_ATOM_ATOM, kStateItems),
                       askProperty(c_, window, atoms_[kWMDesktop], XCB_ATOM_CARDINAL, kOneItem),
                       askProperty(c_, window, atoms_[kFrameExtents], XCB_ATOM_CARDINAL, kExtentItems),
                       askProperty(c_, window, atoms_[kGtkFrameExtents], XCB_ATOM_CARDINAL, kExtentItems)});
    }
    Json descriptions = Json::array();
    for (std::size_t i = 0; i < windows.size(); ++i) {
      // Every reply is taken, also of a window left out early, so none is left behind unread.
      const Asked& a = asked[i];
      const auto attributes = own(xcb_get_window_attributes_reply(c_, a.attributes, nullptr));
      const auto geometry = own(xcb_get_geometry_reply(c_, a.geometry, nullptr));
      const auto origin = own(xcb_translate_coordinates_reply(c_, a.origin, nullptr));
      const auto type = own(xcb_get_property_reply(c_, a.type, nullptr));
      const auto state = own(xcb_get_property_reply(c_, a.state, nullptr));
      const auto desktop = own(xcb_get_property_reply(c_, a.desktop, nullptr));
      const auto frame = own(xcb_get_property_reply(c_, a.frame, nullptr));
      const auto shadow = own(xcb_get_property_reply(c_, a.shadow, nullptr));
      if (!attributes || !geometry || !origin) continue;  // gone meanwhile
      // The client list of a window manager only holds managed windows; any other list is checked here.
      if (!fromManager && (attributes->override_redirect || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT))
        continue;
      const auto layer = layerOf(type.get());
      if (!layer) continue;
      if ((options_ & kWindowListOnScreenOnly) && !onScreen(attributes.get(), state.get(), desktop.get())) continue;

      const long border = geometry->border_width;
      long left = origin->dst_x - border, top = origin->dst_y - border;
      long width = geometry->width + 2 * border, height = geometry->height + 2 * border;
      if (managed_) {
        if (auto extents = items(frame.get(), XCB_ATOM_CARDINAL); extents && extents->size() >= 4) {
          left -= (*extents)[0];
          top -= (*extents)[2];
          width += static_cast<long>((*extents)[0]) + (*extents)[1];
          height += static_cast<long>((*extents)[2]) + (*extents)[3];
        }
      }
      if (auto extents = items(shadow.get(), XCB_ATOM_CARDINAL); extents && extents->size() >= 4) {
        left += (*extents)[0];
        top += (*extents)[2];
        width = std::max(0L, width - static_cast<long>((*extents)[0]) - (*extents)[1]);
        height = std::max(0L, height - static_cast<long>((*extents)[2]) - (*extents)[3]);
      }
      const Json bounds{{"X", left}, {"Y", top}, {"Width", width}, {"Height", height}};
      descriptions.push_back(Json{{"kCGWindowLayer", *layer},
                                  {"kCGWindowNumber", static_cast<std::int64_t>(windows[i])},
                                  {"kCGWindowBounds", bounds}});
    }
    return descriptions;
  }

  // Nothing for a type that is never listed; otherwise the layer.
  std::optional<std::int64_t> layerOf(xcb_get_property_reply_t* typeReply) {
    const auto type = firstItem(typeReply, XCB_ATOM_ATOM);
    if (!type || *type == atoms_[kTypeNormal] || *type == atoms_[kTypeDialog]) return 0;
    if (*type == atoms_[kTypeDesktop]) return std::nullopt;
    if (*type == atoms_[kTypeDock]) return kDockLayer;
    for (AtomName popUp : {kTypeDropdownMenu, kTypePopupMenu, kTypeTooltip, kTypeNotification, kTypeCombo, kTypeDnd})
      if (*type == atoms_[popUp]) return kPopUpLayer;
    return kFloatingLayer;  // toolbars, menus, utility windows, splash screens, unknown types
  }

  bool onScreen(xcb_get_window_attributes_reply_t* attributes, xcb_get_property_reply_t* stateReply,
                xcb_get_property_reply_t* desktopReply) {
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    if (auto states = items(stateReply, XCB_ATOM_ATOM)) {
      if (atoms_[kWMStateHidden] != XCB_ATOM_NONE &&
          std::find(states->begin(), states->end(), atoms_[kWMStateHidden]) != states->end())
        return false;
    }
    const auto desktop = firstItem(desktopReply, XCB_ATOM_CARDINAL);
    if (desktop && currentDesktop_ && *desktop != kAllDesktops && *desktop != *currentDesktop_) return false;
    return true;
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  std::uint32_t options_;
  std::array<xcb_atom_t, kAtomCount> atoms_{};
  std::optional<std::uint32_t> currentDesktop_;
  bool managed_ = false;
};

}  // namespace

std::optional<Json> windowDescriptions(std::uint32_t options) {
  const auto display = connectToDisplay();
  if (!display) return std::nullopt;
  return WindowLister(display->get(), display->root, options).list();
}

}  // namespace platform::x11
