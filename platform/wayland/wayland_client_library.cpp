/*
 * Loads libwayland-client at run time and fills the shared waylandClient table, which the header's
 * macros route Wayland calls through. loadWaylandClient runs load once per process. load looks up
 * each function into a local table and copies it to waylandClient only when every one was found,
 * so the global table is either complete or still null.
 */
#include "platform/wayland/wayland_client_library.h"

#include <dlfcn.h>

namespace platform::wayland {

// Stays null until load succeeds; the header's macros call through it, so no Wayland function may
// run before loadWaylandClient returns true.
WaylandClientLibrary waylandClient{};

namespace {

template <typename Function>
bool find(void* library, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(::dlsym(library, name));
  return slot != nullptr;
}

bool load() {
  // Only the library's stable name: the one the system's own clients use.
  void* library = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  // Filled locally, so the global table is never left half set.
  WaylandClientLibrary table{};
  // The && chain stops at the first missing name and leaves later slots unset, but the local table
  // is then thrown away.
  const bool complete =
      find(library, "wl_display_connect", table.displayConnect) &&
      find(library, "wl_display_disconnect", table.displayDisconnect) &&
      find(library, "wl_display_get_fd", table.displayGetFd) &&
      find(library, "wl_display_get_error", table.displayGetError) &&
      find(library, "wl_display_flush", table.displayFlush) &&
      find(library, "wl_display_dispatch_pending", table.displayDispatchPending) &&
      find(library, "wl_display_prepare_read", table.displayPrepareRead) &&
      find(library, "wl_display_read_events", table.displayReadEvents) &&
      find(library, "wl_display_cancel_read", table.displayCancelRead) &&
      find(library, "wl_proxy_marshal_flags", table.proxyMarshalFlags) &&
      find(library, "wl_proxy_add_listener", table.proxyAddListener) &&
      find(library, "wl_proxy_get_version", table.proxyGetVersion) &&
      find(library, "wl_proxy_get_user_data", table.proxyGetUserData) &&
      find(library, "wl_proxy_set_user_data", table.proxySetUserData) &&
      find(library, "wl_proxy_destroy", table.proxyDestroy);
  if (!complete) {
    // A library too old for wl_proxy_marshal_flags (before 1.20) cannot serve us.
    ::dlclose(library);
    return false;
  }
  waylandClient = table;
  return true;
}

}  // namespace

bool loadWaylandClient() {
  // The static is initialised once, so the library is opened at most once, even after a failure.
  static const bool loaded = load();
  return loaded;
}

}  // namespace platform::wayland
