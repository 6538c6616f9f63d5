/*
 * Gets a KDE session's window list by having KWin run a generated script over D-Bus, with libdbus
 * loaded at run time. kwinWindowDescriptions loads the library through openDBus and stores its
 * table in the file-wide dbus pointer. Every helper and deleter here reads that pointer, so none
 * of them may run before it is set. The function then opens a private session-bus connection,
 * checks that KWin owns its name, writes the script to a ScriptFile, and asks KWin to load, start
 * and unload it through callScripting. awaitAnswer waits for the script's callback on that same
 * connection, and describe turns the JSON text it carried into window descriptions.
 */
#include "platform/wayland/kwin_window_list.h"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/wayland/wayland_data_control.h"
#include "platform/window_bridge_platform.h"

namespace platform::wayland {
namespace {

// libdbus is opened only when a window list is asked for and sway has not answered: linked in, it
// and the libraries it needs would cost every run of panescout their loading and relocation.
#define DESKHAND_DBUS_FUNCTIONS(X) \
  X(dbus_bus_get_private) \
  X(dbus_bus_get_unique_name) \
  X(dbus_connection_close) \
  X(dbus_connection_flush) \
  X(dbus_connection_pop_message) \
  X(dbus_connection_read_write) \
  X(dbus_connection_send) \
  X(dbus_connection_send_with_reply_and_block) \
  X(dbus_connection_set_exit_on_disconnect) \
  X(dbus_connection_unref) \
  X(dbus_error_free) \
  X(dbus_error_init) \
  X(dbus_message_append_args) \
  X(dbus_message_append_args_valist) \
  X(dbus_message_get_args) \
  X(dbus_message_is_method_call) \
  X(dbus_message_new_method_call) \
  X(dbus_message_new_method_return) \
  X(dbus_message_unref)

// Holds one pointer per name in the list, each typed from libdbus's own declaration, so every call
// through it is checked against the header's signature.
struct DBusFunctions {
#define DESKHAND_DECLARE(name) decltype(&::name) name = nullptr;
  DESKHAND_DBUS_FUNCTIONS(DESKHAND_DECLARE)
#undef DESKHAND_DECLARE
};

// Set by kwinWindowDescriptions before anything else here runs; the deleters and helpers call
// through it, so none of them may run while it is still null.
const DBusFunctions* dbus = nullptr;

// The library's functions, or null when it is not installed.
const DBusFunctions* openDBus() {
  // Runs once per process, and its result, table or null, is kept for every later call, so a
  // missing library is not looked for again.
  static const DBusFunctions* loaded = [] () -> const DBusFunctions* {
    void* library = ::dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    // Static, so the pointer handed out outlives the lambda.
    static DBusFunctions functions;
    // Any symbol that dlsym cannot find makes the whole table unusable.
    bool complete = true;
#define DESKHAND_LOOK_UP(name) \
    functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
    complete = complete && functions.name;
    DESKHAND_DBUS_FUNCTIONS(DESKHAND_LOOK_UP)
#undef DESKHAND_LOOK_UP
    return complete ? &functions : nullptr;
  }();
  return loaded;
}

constexpr const char* kKWin = "org.kde.KWin";
constexpr const char* kAnswerPath = "/org/deskhand/panescout";
constexpr const char* kAnswerInterface = "org.deskhand.panescout.WindowList";
constexpr const char* kAnswerMethod = "windows";
// Loading, compiling and running the script takes KWin some milliseconds; this only stops a hang.
constexpr std::int64_t kAnswerTimeoutMicroseconds = 2000000;
// Bounds each blocking call to KWin or to the bus daemon, in milliseconds.
constexpr int kCallTimeoutMilliseconds = 2000;
constexpr std::int64_t kFloatingLayer = 3;

// The script, in KWin's JavaScript. stackingOrder is each window's position from the bottom.
constexpr const char* kScriptHead = R"js(
var windows = workspace.clientList().slice();
windows.sort(function (a, b) { return b.stackingOrder - a.stackingOrder; });
var answer = [];
for (var i = 0; i < windows.length; ++i) {
  var w = windows[i];
  var g = w.frameGeometry;
  answer.push({ordinary: !!(w.normalWindow || w.dialog), minimized: !!w.minimized,
               current: !!(w.onAllDesktops || w.desktop == workspace.currentDesktop),
               x: g.x, y: g.y, width: g.width, height: g.height});
}
)js";

// Closing the connection is allowed because it comes from dbus_bus_get_private; both steps go
// through dbus, which must already be set.
struct ConnectionCloser {
  void operator()(DBusConnection* connection) const {
    dbus->dbus_connection_close(connection);
    dbus->dbus_connection_unref(connection);
  }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

// Releases a message through the loaded table, so every Message held here needs dbus to be set.
struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus->dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A method call to KWin's scripting object, answered within the call timeout, or nothing.
Message callScripting(DBusConnection* connection, const char* method, int firstType, ...) {
  Message call(dbus->dbus_message_new_method_call(kKWin, "/Scripting", "org.kde.kwin.Scripting", method));
  if (!call) return nullptr;
  // The variadic tail is pairs of a type and a pointer to the value, ending with
  // DBUS_TYPE_INVALID, as the calls below pass them.
  va_list arguments;
  va_start(arguments, firstType);
  const bool appended = dbus->dbus_message_append_args_valist(call.get(), firstType, arguments);
  va_end(arguments);
  if (!appended) return nullptr;
  DBusError error;
  dbus->dbus_error_init(&error);
  Message reply(dbus->dbus_connection_send_with_reply_and_block(connection, call.get(), kCallTimeoutMilliseconds, &error));
  // Any error is only freed: the caller sees a failure or a timeout as a null reply.
  dbus->dbus_error_free(&error);
  return reply;
}

// Asks the bus daemon whether some connection owns KWin's name; any failure to send the call,
// receive the reply or read it counts as not running.
bool kwinIsRunning(DBusConnection* connection) {
  Message call(dbus->dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner"));
  const char* name = kKWin;
  if (!call || !dbus->dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) return false;
  DBusError error;
  dbus->dbus_error_init(&error);
  Message reply(dbus->dbus_connection_send_with_reply_and_block(connection, call.get(), kCallTimeoutMilliseconds, &error));
  dbus_bool_t owned = FALSE;
  const bool read = reply && dbus->dbus_message_get_args(reply.get(), &error, DBUS_TYPE_BOOLEAN, &owned, DBUS_TYPE_INVALID);
  dbus->dbus_error_free(&error);
  return read && owned;
}

// Waits for the script's call and answers it; the text it carried, or nothing at the deadline.
std::optional<std::string> awaitAnswer(DBusConnection* connection, std::int64_t deadline) {
  while (monotonicMicroseconds() < deadline) {
    // Drains every queued message; any message that is not the script's call is dropped when its
    // Message is released.
    while (Message message{dbus->dbus_connection_pop_message(connection)}) {
      if (!dbus->dbus_message_is_method_call(message.get(), kAnswerInterface, kAnswerMethod)) continue;
      const char* text = nullptr;
      DBusError error;
      dbus->dbus_error_init(&error);
      const bool read = dbus->dbus_message_get_args(message.get(), &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
      dbus->dbus_error_free(&error);
      // The script's call is answered even when its argument could not be read, so KWin's side is
      // not left waiting for a reply.
      if (Message reply{dbus->dbus_message_new_method_return(message.get())}) {
        dbus->dbus_connection_send(connection, reply.get(), nullptr);
        dbus->dbus_connection_flush(connection);
      }
      if (read && text) return std::string(text);
    }
    const std::int64_t left = deadline - monotonicMicroseconds();
    // Waits for more traffic for at most the time left, rounded up to whole milliseconds: 1500 µs
    // left gives 2 ms, and 1 µs gives 1 ms rather than a zero wait. A false return means the
    // connection is gone.
    if (left <= 0 || !dbus->dbus_connection_read_write(connection, static_cast<int>((left + 999) / 1000))) break;
  }
  return std::nullopt;
}

// Parsing without exceptions yields a discarded value on bad text, and that value is not an array,
// so malformed answers and non-array answers both give nothing.
std::optional<Json> describe(const std::string& answer, std::uint32_t options) {
  const Json windows = Json::parse(answer, nullptr, /*allow_exceptions=*/false);
  if (!windows.is_array()) return std::nullopt;
  Json descriptions = Json::array();
  for (const auto& window : windows) {
    if (!window.is_object()) continue;
    // Only a present true boolean counts. A missing key reads as false, so the on-screen filter
    // drops a window that has no "current".
    auto flag = [&](const char* key) {
      const auto it = window.find(key);
      return it != window.end() && it->is_boolean() && it->get<bool>();
    };
    if ((options & kWindowListOnScreenOnly) && (flag("minimized") || !flag("current"))) continue;
    Json bounds = Json::object();
    // Stops at the first missing or non-numeric field; the size check below then skips that
    // window, so each description has all four bounds.
    for (const auto& [key, name] : {std::pair{"x", "X"}, {"y", "Y"}, {"width", "Width"}, {"height", "Height"}}) {
      const auto it = window.find(key);
      if (it == window.end() || !it->is_number()) break;
      // Whole numbers stay integers, as the other window lists give them.
      const double value = it->get<double>();
      // For example, 12.0 is stored as the integer 12, while 12.5 stays 12.5.
      if (value == static_cast<double>(static_cast<std::int64_t>(value))) bounds[name] = static_cast<std::int64_t>(value);
      else bounds[name] = value;
    }
    if (bounds.size() != 4) continue;
    // Layer 0 goes to normal windows and dialogs, kFloatingLayer to all others; the order stays
    // the script's front-to-back sort.
    descriptions.push_back(
        Json{{"kCGWindowLayer", flag("ordinary") ? std::int64_t{0} : kFloatingLayer}, {"kCGWindowBounds", bounds}});
  }
  return descriptions;
}

// A script file of our own, removed again when done.
class ScriptFile {
 public:
  // mkstemps replaces the six X's and keeps the 3-character ".js" suffix. The runtime directory is
  // preferred, with /tmp used when XDG_RUNTIME_DIR is unset or empty.
  explicit ScriptFile(const std::string& text) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    path_ = std::string(runtime && *runtime ? runtime : "/tmp") + "/panescout-kwin-XXXXXX.js";
    const int fd = ::mkstemps(path_.data(), 3);
    // An empty path is the failure signal the caller checks; no file was created.
    if (fd < 0) {
      path_.clear();
      return;
    }
    // A short write counts as failure, and the file is removed.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) {
      ::unlink(path_.c_str());
      path_.clear();
    }
  }
  ~ScriptFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // Not copyable, so only one owner ever unlinks the file.
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::optional<Json> kwinWindowDescriptions(std::uint32_t options) {
  // Only a session that names its bus: libdbus would otherwise try to start one.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return std::nullopt;
  dbus = openDBus();
  if (!dbus) return std::nullopt;
  DBusError error;
  dbus->dbus_error_init(&error);
  // A private connection is not shared with other code in the process, which is why
  // ConnectionCloser may close it.
  Connection connection(dbus->dbus_bus_get_private(DBUS_BUS_SESSION, &error));
  dbus->dbus_error_free(&error);
  if (!connection) return std::nullopt;
  // Without this, libdbus would end the process when the bus goes away; with it, the calls below
  // just fail.
  dbus->dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
  if (!kwinIsRunning(connection.get())) return std::nullopt;

  // The script calls back the connection it came from, by its unique name.
  const std::string self = dbus->dbus_bus_get_unique_name(connection.get());
  std::string script = kScriptHead;
  // The unique name is written into a JavaScript string literal, so KWin's callDBus reaches this
  // connection.
  script += "callDBus(\"" + self + "\", \"" + kAnswerPath + "\", \"" + kAnswerInterface + "\", \"" + kAnswerMethod +
            "\", JSON.stringify(answer));\n";
  ScriptFile file(script);
  if (file.path().empty()) return std::nullopt;
  // A name of its own per run, so that a run that was killed halfway cannot stand in the way.
  const std::string plugin = "deskhand-panescout-" + std::to_string(::getpid()) + "-" +
                             std::to_string(monotonicMicroseconds());
  const char* path = file.path().c_str();
  const char* name = plugin.c_str();
  Message loaded = callScripting(connection.get(), "loadScript", DBUS_TYPE_STRING, &path, DBUS_TYPE_STRING, &name,
                                 DBUS_TYPE_INVALID);
  // -1 stands for "no script". loadScript answers with the script's id.
  dbus_int32_t id = -1;
  if (loaded) {
    dbus->dbus_error_init(&error);
    if (!dbus->dbus_message_get_args(loaded.get(), &error, DBUS_TYPE_INT32, &id, DBUS_TYPE_INVALID)) id = -1;
    dbus->dbus_error_free(&error);
  }
  std::optional<std::string> answer;
  if (id >= 0) {
    // start() runs every loaded script that is not running yet: ours.
    if (callScripting(connection.get(), "start", DBUS_TYPE_INVALID))
      answer = awaitAnswer(connection.get(), monotonicMicroseconds() + kAnswerTimeoutMicroseconds);
    // The script is unloaded by its plugin name whenever loading gave an id, even when start
    // failed or no answer came.
    callScripting(connection.get(), "unloadScript", DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  }
  if (!answer) return std::nullopt;
  return describe(*answer, options);
}

}  // namespace platform::wayland
