/*
 * Reads sway's layout tree over its IPC socket and turns the views of the shown workspaces into
 * window descriptions. swayWindowDescriptions takes the socket path from SWAYSOCK. requestTree
 * connects, sends one GET_TREE message and reads the framed reply under a single deadline shared
 * by waitFor, sendAll and receiveAll; while parsing, it prunes the JSON to the members
 * kReadMembers names. swayTreeDescriptions hands the tree to a TreeLister: list walks each output
 * to its shown workspace, collect gathers the tiled and floating views there, and describe turns
 * each view into a layer and bounds.
 */
#include "platform/wayland/sway_window_list.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/wayland/wayland_data_control.h"
#include "platform/window_bridge_platform.h"

namespace platform::wayland {
namespace {

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::uint32_t kGetTree = 4;
// The 6 bytes of "i3-ipc" plus two 32-bit integers, so 14 bytes.
constexpr std::size_t kHeaderSize = kMagic.size() + 8;
// A tree is a few kilobytes a window; anything this large is not one.
constexpr std::uint32_t kMaxReply = 64 * 1024 * 1024;
// sway answers from its main loop at once; this only stops a hang.
constexpr std::int64_t kReplyTimeoutMicroseconds = 2000000;
// The layers the X11 list gives windows that are not ordinary ones.
constexpr std::int64_t kFloatingLayer = 3;
constexpr std::int64_t kPopUpLayer = 101;

// Owns the descriptor and closes it on every return path of requestTree; it is not copyable, so
// the descriptor is closed once.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Returns true once poll reports the events. A poll timeout loops back and then fails the deadline
// check, EINTR retries, and other errors fail. The wait is rounded up to whole milliseconds, so a
// few microseconds left still wait 1 ms.
bool waitFor(int fd, short events, std::int64_t deadline) {
  while (true) {
    const std::int64_t left = deadline - monotonicMicroseconds();
    if (left <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>((left + 999) / 1000));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool sendAll(int fd, const std::string& bytes, std::int64_t deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (!waitFor(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL turns a peer that has closed into an error return instead of SIGPIPE; EAGAIN
    // can occur because the socket is non-blocking.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool receiveAll(int fd, char* into, std::size_t size, std::int64_t deadline) {
  std::size_t got = 0;
  while (got < size) {
    if (!waitFor(fd, POLLIN, deadline)) return false;
    const ssize_t n = ::recv(fd, into + got, size - got, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero bytes means sway closed the socket before the full size arrived.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The members the list below reads, at whatever depth.
constexpr std::string_view kReadMembers[] = {"nodes", "floating_nodes", "type", "shell", "rect", "deco_rect", "x",
                                             "y", "width", "height", "window_properties", "window_type", "visible",
                                             "id", "current_workspace", "name"};

// A linear scan over the names above, called for every key the parser meets.
bool isReadMember(std::string_view key) {
  for (std::string_view read : kReadMembers)
    if (key == read) return true;
  return false;
}

std::optional<Json> requestTree(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating NUL in sun_path.
  if (std::strlen(path) >= sizeof address.sun_path) return std::nullopt;
  std::strcpy(address.sun_path, path);
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return std::nullopt;
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  const std::int64_t deadline = monotonicMicroseconds() + kReplyTimeoutMicroseconds;
  // The header: the magic, then payload length and message type in the host's byte order.
  std::string request(kMagic);
  // A payload length of 0, since GET_TREE carries no body.
  const std::uint32_t header[2] = {0, kGetTree};
  request.append(reinterpret_cast<const char*>(header), sizeof header);
  if (!sendAll(socket.get(), request, deadline)) return std::nullopt;
  char reply[kHeaderSize];
  if (!receiveAll(socket.get(), reply, sizeof reply, deadline)) return std::nullopt;
  if (std::string_view(reply, kMagic.size()) != kMagic) return std::nullopt;
  std::uint32_t answered[2];
  std::memcpy(answered, reply + kMagic.size(), sizeof answered);
  // The reply must answer GET_TREE and stay within kMaxReply before its length is used to size a
  // buffer.
  if (answered[1] != kGetTree || answered[0] > kMaxReply) return std::nullopt;
  std::string payload(answered[0], '\0');
  if (!receiveAll(socket.get(), payload.data(), payload.size(), deadline)) return std::nullopt;
  // Most of a tree is what the list never reads (names, marks, app ids, idle inhibitors, ...);
  // keeping only the members it reads spares building and freeing the rest.
  const Json::parser_callback_t keepRead = [](int, Json::parse_event_t event, Json& parsed) {
    // Returning false on a key event drops that key together with its value; every other event is
    // kept.
    return event != Json::parse_event_t::key || isReadMember(parsed.get_ref<const std::string&>());
  };
  Json tree = Json::parse(payload, keepRead, /*allow_exceptions=*/false);
  // Invalid JSON parses to a discarded value rather than throwing.
  if (tree.is_discarded()) return std::nullopt;
  return tree;
}

const Json* child(const Json& node, const char* key) {
  const auto it = node.find(key);
  return it != node.end() ? &*it : nullptr;
}

// Null-safe, and only integer numbers count, so a rect field that is missing or fractional makes
// describe drop the view.
std::optional<std::int64_t> integerAt(const Json* object, const char* key) {
  if (!object || !object->is_object()) return std::nullopt;
  const auto it = object->find(key);
  if (it == object->end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

std::string textAt(const Json& node, const char* key) {
  const auto it = node.find(key);
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only containers with a string "shell" count as views; containers without one are searched for
// views instead.
bool isView(const Json& node) {
  const std::string type = textAt(node, "type");
  return (type == "con" || type == "floating_con") && child(node, "shell") && (*child(node, "shell")).is_string();
}

std::int64_t layerOf(const Json& view) {
  // Every native view is layer 0. Only Xwayland views are sorted by their X window type: for
  // example, "utility" gives kFloatingLayer and "tooltip" gives kPopUpLayer.
  if (textAt(view, "shell") != "xwayland") return 0;
  const Json* properties = child(view, "window_properties");
  const std::string type = properties && properties->is_object() ? textAt(*properties, "window_type") : "";
  // No type at all counts as normal; sway says "unknown" for the types it has no word for (docks,
  // desktop windows, combo boxes, drag icons), none of which is an ordinary window.
  if (type.empty() || type == "normal" || type == "dialog") return 0;
  for (const char* popUp : {"dropdown_menu", "popup_menu", "tooltip", "notification", "combo", "dnd"})
    if (type == popUp) return kPopUpLayer;
  return kFloatingLayer;
}

class TreeLister {
 public:
  TreeLister(std::uint32_t options) : options_(options) {}

  // Every view under node (itself included), in tree order; floating subtrees apart.
  void collect(const Json& node, std::vector<const Json*>& tiled, std::vector<const Json*>& floating) {
    // A view ends the descent, so its own nodes are not searched.
    if (isView(node)) {
      (textAt(node, "type") == "floating_con" ? floating : tiled).push_back(&node);
      return;
    }
    if (const Json* nodes = child(node, "nodes"); nodes && nodes->is_array())
      for (const auto& inner : *nodes) collect(inner, tiled, floating);
    if (const Json* nodes = child(node, "floating_nodes"); nodes && nodes->is_array()) {
      // A floating container may hold views of its own; all of it floats.
      for (const auto& inner : *nodes) {
        std::vector<const Json*> views;
        // Both outputs are the same vector, so tiled views inside a floating container land with
        // the floating ones, kept in tree order.
        collect(inner, views, views);
        floating.insert(floating.end(), views.begin(), views.end());
      }
    }
  }

  void describe(const Json& view, Json& descriptions) {
    // With the on-screen option set, a view passes only if "visible" is present and true.
    if ((options_ & kWindowListOnScreenOnly) && !(child(view, "visible") && child(view, "visible")->is_boolean() &&
                                                  child(view, "visible")->get<bool>()))
      return;
    const Json* rect = child(view, "rect");
    const auto x = integerAt(rect, "x"), y = integerAt(rect, "y");
    const auto width = integerAt(rect, "width"), height = integerAt(rect, "height");
    if (!x || !y || !width || !height) return;
    // For example, rect y 30 and height 400 with a 20-pixel title give Y 10 and Height 420; a view
    // with no deco_rect adds 0.
    const std::int64_t title = integerAt(child(view, "deco_rect"), "height").value_or(0);
    const Json bounds{{"X", *x}, {"Y", *y - title}, {"Width", *width}, {"Height", *height + title}};
    Json description{{"kCGWindowLayer", layerOf(view)}, {"kCGWindowBounds", bounds}};
    // Added only when the view's id is an integer.
    if (const auto id = integerAt(&view, "id")) description["kCGWindowNumber"] = *id;
    descriptions.push_back(std::move(description));
  }

  Json list(const Json& tree) {
    Json descriptions = Json::array();
    // The root's children are outputs; children of any other type are skipped below.
    const Json* outputs = child(tree, "nodes");
    if (!outputs || !outputs->is_array()) return descriptions;
    for (const auto& output : *outputs) {
      if (textAt(output, "type") != "output") continue;
      const std::string shown = textAt(output, "current_workspace");
      const Json* workspaces = child(output, "nodes");
      if (shown.empty() || !workspaces || !workspaces->is_array()) continue;
      for (const auto& workspace : *workspaces) {
        // Lists only the workspace whose name matches the output's current_workspace.
        if (textAt(workspace, "type") != "workspace" || textAt(workspace, "name") != shown) continue;
        std::vector<const Json*> tiled, floating;
        collect(workspace, tiled, floating);
        // sway keeps floating containers bottom to top and draws them over the tiled ones.
        for (auto it = floating.rbegin(); it != floating.rend(); ++it) describe(**it, descriptions);
        for (const Json* view : tiled) describe(*view, descriptions);
      }
    }
    return descriptions;
  }

 private:
  std::uint32_t options_;
};

}  // namespace

Json swayTreeDescriptions(const Json& tree, std::uint32_t options) { return TreeLister(options).list(tree); }

std::optional<Json> swayWindowDescriptions(std::uint32_t options) {
  const char* path = std::getenv("SWAYSOCK");
  if (!path || !*path) return std::nullopt;
  const auto tree = requestTree(path);
  if (!tree) return std::nullopt;
  return swayTreeDescriptions(*tree, options);
}

}  // namespace platform::wayland
