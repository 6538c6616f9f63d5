/*
 * Makes the helper program the desktop's default handler for x-scheme-handler/<scheme>, and undoes
 * that. Registering writes a per-scheme desktop entry in the user's applications folder and stores
 * the previous default's id inside it under a private key. Unregistering resets the type's
 * associations, deletes the entry and makes that stored id the default again.
 * defaultHandlerIsHelper and registration both recognise the helper by the base name of the
 * default's executable.
 */
#include "platform/browser/scheme_handler.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib/gstdio.h>

#include <memory>
#include <optional>

#include "platform/browser/callback_relay.h"

namespace platform::browser {
namespace {

constexpr const char* kDesktopGroup = "Desktop Entry";
constexpr const char* kPreviousKey = "X-Deskhand-Previous-Handler";

// unique_ptr calls the deleter only for a non-null pointer, so a null GIO result needs no check
// before release.
template <typename T>
struct Unref {
  void operator()(T* object) const { g_object_unref(object); }
};
using AppInfoRef = std::unique_ptr<GAppInfo, Unref<GAppInfo>>;

struct GFreer {
  void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreer>;

// For example, "myapp" gives "x-scheme-handler/myapp".
std::string contentType(const std::string& scheme) { return "x-scheme-handler/" + scheme; }
std::string desktopId(const std::string& scheme) { return "deskhand-portalhop-" + scheme + ".desktop"; }

// The entry goes under the user data directory's "applications" folder, where GIO looks for the
// user's own desktop entries.
std::string desktopPath(const std::string& scheme) {
  GString_ path(g_build_filename(g_get_user_data_dir(), "applications", desktopId(scheme).c_str(), nullptr));
  return path.get();
}

// The Exec value: the path, then the URL. The path is quoted only when it has to be: some
// launchers (xdg-open among them) split Exec at spaces and do not undo quoting.
std::string execLine(const std::string& helperPath) {
  // An empty path is never plain and becomes an empty quoted string. For example,
  // "/usr/bin/helper" gives "/usr/bin/helper %u", while "/opt/my app/helper" gives "\"/opt/my
  // app/helper\" %u".
  bool plain = !helperPath.empty();
  for (char c : helperPath)
    if (!(g_ascii_isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',')) plain = false;
  if (plain) return helperPath + " %u";
  std::string quoted = "\"";
  for (char c : helperPath) {
    // These four characters need a backslash inside a double-quoted Exec argument.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\" %u";
}

// Only the base name is compared, so any executable with that name counts as the helper. A null
// info counts as not the helper.
bool runsHelper(GAppInfo* info) {
  const char* executable = info ? g_app_info_get_executable(info) : nullptr;
  if (!executable) return false;
  GString_ base(g_path_get_basename(executable));
  return g_strcmp0(base.get(), kHelperProgramName) == 0;
}

// Takes ownership of error and frees it; a null error gives "unknown error".
std::string errorText(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

// An invalid scheme is never handled by the helper.
bool defaultHandlerIsHelper(std::string_view scheme) {
  const auto name = normalizedScheme(scheme);
  if (!name) return false;
  AppInfoRef info(g_app_info_get_default_for_type(contentType(*name).c_str(), FALSE));
  return runsHelper(info.get());
}

HandlerChange registerHelper(std::string_view scheme, const std::string& helperPath) {
  const auto name = normalizedScheme(scheme);
  if (!name) return {false, "not a URI scheme: " + std::string(scheme)};
  const std::string type = contentType(*name);
  const std::string path = desktopPath(*name);

  // Asked before our file exists, so that GIO cannot answer with us.
  std::string previous;
  GKeyFile* existing = g_key_file_new();
  // When our entry already exists, the previous handler is read from it, so repeated registrations
  // keep the original handler instead of recording ourselves.
  if (g_key_file_load_from_file(existing, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    GString_ kept(g_key_file_get_string(existing, kDesktopGroup, kPreviousKey, nullptr));
    if (kept) previous = kept.get();
  } else {
    AppInfoRef current(g_app_info_get_default_for_type(type.c_str(), FALSE));
    // The current default is recorded only when it is not the helper and has a desktop id.
    if (current && !runsHelper(current.get()) && g_app_info_get_id(current.get()))
      previous = g_app_info_get_id(current.get());
  }
  g_key_file_free(existing);

  GString_ folder(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(folder.get(), 0755) != 0) return {false, "cannot create " + std::string(folder.get())};
  GKeyFile* entry = g_key_file_new();
  g_key_file_set_string(entry, kDesktopGroup, "Type", "Application");
  g_key_file_set_string(entry, kDesktopGroup, "Name", ("Deskhand sign-in return (" + *name + ")").c_str());
  g_key_file_set_string(entry, kDesktopGroup, "Exec", execLine(helperPath).c_str());
  // NoDisplay keeps the entry out of application menus.
  g_key_file_set_boolean(entry, kDesktopGroup, "NoDisplay", TRUE);
  g_key_file_set_boolean(entry, kDesktopGroup, "Terminal", FALSE);
  // MimeType is a list, written with its terminating semicolon.
  g_key_file_set_string(entry, kDesktopGroup, "MimeType", (type + ";").c_str());
  // With no previous handler, the key is left out, and unregistering then leaves the type without
  // a default.
  if (!previous.empty()) g_key_file_set_string(entry, kDesktopGroup, kPreviousKey, previous.c_str());
  GError* error = nullptr;
  const bool saved = g_key_file_save_to_file(entry, path.c_str(), &error);
  g_key_file_free(entry);
  if (!saved) return {false, "cannot write " + path + ": " + errorText(error)};

  // Loaded from the file just written, so the new default points at that entry.
  GDesktopAppInfo* ours = g_desktop_app_info_new_from_filename(path.c_str());
  if (!ours) return {false, "GIO cannot read " + path};
  // error is still null here, because a failed save would have returned above.
  const bool made = g_app_info_set_as_default_for_type(G_APP_INFO(ours), type.c_str(), &error);
  g_object_unref(ours);
  if (!made) return {false, "cannot make it the default for " + type + ": " + errorText(error)};
  return {true, "registered " + path + " for " + type + (previous.empty() ? "" : " (previous: " + previous + ")")};
}

HandlerChange unregisterHelper(std::string_view scheme) {
  const auto name = normalizedScheme(scheme);
  if (!name) return {false, "not a URI scheme: " + std::string(scheme)};
  const std::string type = contentType(*name);
  const std::string path = desktopPath(*name);

  std::string previous;
  GKeyFile* entry = g_key_file_new();
  const bool present = g_key_file_load_from_file(entry, path.c_str(), G_KEY_FILE_NONE, nullptr);
  if (present) {
    GString_ kept(g_key_file_get_string(entry, kDesktopGroup, kPreviousKey, nullptr));
    if (kept) previous = kept.get();
  }
  g_key_file_free(entry);
  // With neither our entry nor the helper as default, there is nothing to undo, and this counts as
  // success.
  if (!present && !defaultHandlerIsHelper(*name)) return {true, "portalhop was not registered for " + type};

  g_app_info_reset_type_associations(type.c_str());
  // When the helper is the default but our entry is absent, only the association reset is done.
  if (present && g_unlink(path.c_str()) != 0) return {false, "cannot remove " + path};
  if (previous.empty()) return {true, "unregistered " + type + "; it has no default handler now"};
  // The previous handler is looked up by desktop id; if it has gone, unregistering still succeeds,
  // with a note.
  GDesktopAppInfo* restored = g_desktop_app_info_new(previous.c_str());
  if (!restored) return {true, "unregistered " + type + "; the previous handler " + previous + " is gone"};
  GError* error = nullptr;
  const bool made = g_app_info_set_as_default_for_type(G_APP_INFO(restored), type.c_str(), &error);
  g_object_unref(restored);
  if (!made) return {false, "cannot restore " + previous + " for " + type + ": " + errorText(error)};
  return {true, "unregistered " + type + "; restored " + previous};
}

}  // namespace platform::browser
