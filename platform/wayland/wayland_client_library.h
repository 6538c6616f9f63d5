#pragma once
// libwayland-client, opened the first time a Wayland connection is wanted. Most of panescout's
// calls never speak Wayland (a window list comes from sway's or KWin's own interface), and linking
// the library made every start load it and libffi.
//
// Include this before any header that wayland-scanner generated: it points the library's
// functions, and the inline requests of wayland-client-protocol.h, at the table that
// loadWaylandClient() fills. The core protocol's interface tables are our own, generated from
// wayland.xml at build time.
#include <wayland-client-core.h>

namespace platform::wayland {

struct WaylandClientLibrary {
  decltype(&::wl_display_connect) displayConnect;
  decltype(&::wl_display_disconnect) displayDisconnect;
  decltype(&::wl_display_get_fd) displayGetFd;
  decltype(&::wl_display_get_error) displayGetError;
  decltype(&::wl_display_flush) displayFlush;
  decltype(&::wl_display_dispatch_pending) displayDispatchPending;
  decltype(&::wl_display_prepare_read) displayPrepareRead;
  decltype(&::wl_display_read_events) displayReadEvents;
  decltype(&::wl_display_cancel_read) displayCancelRead;
  decltype(&::wl_proxy_marshal_flags) proxyMarshalFlags;
  decltype(&::wl_proxy_add_listener) proxyAddListener;
  decltype(&::wl_proxy_get_version) proxyGetVersion;
  decltype(&::wl_proxy_get_user_data) proxyGetUserData;
  decltype(&::wl_proxy_set_user_data) proxySetUserData;
  decltype(&::wl_proxy_destroy) proxyDestroy;
};

extern WaylandClientLibrary waylandClient;

// True once libwayland-client is loaded with every function above; a system without it is a
// session without a Wayland display. Tried once per process.
bool loadWaylandClient();

}  // namespace platform::wayland

#define wl_display_connect ::platform::wayland::waylandClient.displayConnect
#define wl_display_disconnect ::platform::wayland::waylandClient.displayDisconnect
#define wl_display_get_fd ::platform::wayland::waylandClient.displayGetFd
#define wl_display_get_error ::platform::wayland::waylandClient.displayGetError
#define wl_display_flush ::platform::wayland::waylandClient.displayFlush
#define wl_display_dispatch_pending ::platform::wayland::waylandClient.displayDispatchPending
#define wl_display_prepare_read ::platform::wayland::waylandClient.displayPrepareRead
#define wl_display_read_events ::platform::wayland::waylandClient.displayReadEvents
#define wl_display_cancel_read ::platform::wayland::waylandClient.displayCancelRead
#define wl_proxy_marshal_flags ::platform::wayland::waylandClient.proxyMarshalFlags
#define wl_proxy_add_listener ::platform::wayland::waylandClient.proxyAddListener
#define wl_proxy_get_version ::platform::wayland::waylandClient.proxyGetVersion
#define wl_proxy_get_user_data ::platform::wayland::waylandClient.proxyGetUserData
#define wl_proxy_set_user_data ::platform::wayland::waylandClient.proxySetUserData
#define wl_proxy_destroy ::platform::wayland::waylandClient.proxyDestroy

#include <wayland-client-protocol.h>
