#pragma once
// The desktop's handler for a callback scheme (x-scheme-handler/<scheme>), through GIO: whether it
// is portalhop, and portalhop's registration as the handler for the current user (a .desktop file
// in the user's applications folder and the default-application entry of mimeapps.list).
#include <string>
#include <string_view>

namespace platform::browser {

inline constexpr const char* kHelperProgramName = "portalhop";

// True when the default application for the scheme runs a program named portalhop.
bool defaultHandlerIsHelper(std::string_view scheme);

struct HandlerChange {
  bool ok = false;
  std::string message;  // what was done, or why not
};

// Writes deskhand-portalhop-<scheme>.desktop (Exec: helperPath with the URL) and makes it the
// default. The handler that was the default before is remembered in that file, so that
// unregistration can restore it; registering again keeps the first one remembered.
HandlerChange registerHelper(std::string_view scheme, const std::string& helperPath);

// Removes portalhop's file and its associations for the scheme, and makes the remembered handler
// the default again (none when there was none, or when it has since been uninstalled).
HandlerChange unregisterHelper(std::string_view scheme);

}  // namespace platform::browser
