/*
 * Builds a fixed world from a scenario: sets of file, directory and hung paths under a working
 * directory, clipboard contents with write refusals, and a window list kept as JSON. The platform
 * answers file checks, clipboard reads and window queries from that world and records what the
 * logic asked or wrote, which clipboardReport sums up as JSON. The scenario is fixed at
 * construction; only the clipboard and the records change afterwards.
 */
#include "platform/scripted/scripted_window_bridge.h"

#include "platform/scripted/scenario_json.h"
#include "platform/url.h"

namespace platform::scripted {
namespace {

// Duplicate paths collapse into one entry.
std::set<std::string> asPathSet(const Json& value, const std::string& where) {
  const auto list = asStringList(value, where);
  return {list.begin(), list.end()};
}

// clipboard.fileURLs: file URL strings, or {"$other": "..."} for an entry that is no URL object.
std::vector<PasteboardObject> asClipboardObjects(const Json& value, const std::string& where) {
  if (!value.is_array()) throw ScenarioError(where + ": expected an array of file URLs");
  std::vector<PasteboardObject> objects;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string here = at(where, i);
    const Json& element = value[i];
    if (element.is_object()) {
      // An object entry must hold exactly the single key $other; its value must be a string but is
      // otherwise ignored, and the entry becomes an object with no URL.
      if (element.size() != 1 || element.begin().key() != "$other")
        throw ScenarioError(here + ": expected a file URL string or {\"$other\": \"...\"}");
      asString(element.begin().value(), at(here, "$other"));
      objects.push_back({std::nullopt});
      continue;
    }
    const Url url = asURL(element, here);
    // Only file URLs are accepted, so a web URL fails parsing instead of reaching the logic.
    if (!url.isFileURL()) throw ScenarioError(here + ": not a file URL: \"" + url.absoluteString() + "\"");
    objects.push_back({url});
  }
  return objects;
}

}  // namespace

WindowBridgeScenario parseWindowBridgeScenario(const Json& root) {
  requireObject(root, "");
  allowKeys(root, "", {"cwd", "cwdRemoved", "files", "filesPercentEncoded", "directories", "hungPaths", "clipboard",
                       "windows"});
  WindowBridgeScenario scenario;
  if (const Json* cwd = member(root, "cwd")) {
    scenario.cwd = asString(*cwd, "cwd");
    // cwd must be absolute because relative paths are resolved against it.
    if (scenario.cwd.empty() || scenario.cwd.front() != '/') throw ScenarioError("cwd: expected an absolute path");
  }
  if (const Json* removed = member(root, "cwdRemoved")) scenario.cwdRemoved = asBool(*removed, "cwdRemoved");
  if (const Json* hung = member(root, "hungPaths")) scenario.hungPaths = asPathSet(*hung, "hungPaths");
  if (const Json* files = member(root, "files")) scenario.files = asPathSet(*files, "files");
  // For names that a JSON string cannot hold (bytes that are not UTF-8).
  if (const Json* encoded = member(root, "filesPercentEncoded")) {
    const auto list = asStringList(*encoded, "filesPercentEncoded");
    // Decoded names join the same set as plain files, so both lists are looked up alike.
    for (const auto& text : list) scenario.files.insert(percentDecode(text));
  }
  if (const Json* directories = member(root, "directories"))
    scenario.directories = asPathSet(*directories, "directories");

  // Contents are made even without a clipboard key, so the platform always has a clipboard; its
  // urls stay absent unless fileURLs is given.
  auto clipboard = std::make_shared<PasteboardContents>();
  if (const Json* board = member(root, "clipboard")) {
    requireObject(*board, "clipboard");
    allowKeys(*board, "clipboard", {"fileURLs", "refuseWrite", "refuseItemData"});
    if (const Json* urls = member(*board, "fileURLs")) clipboard->urls = asClipboardObjects(*urls, "clipboard.fileURLs");
    if (const Json* refuse = member(*board, "refuseWrite")) scenario.refuseWrite = asBool(*refuse, "clipboard.refuseWrite");
    if (const Json* refuse = member(*board, "refuseItemData"))
      scenario.refuseItemData = asPathSet(*refuse, "clipboard.refuseItemData");
  }
  scenario.clipboard = std::move(clipboard);

  // Without a windows key, copyWindowInfo answers nullopt.
  if (const Json* windows = member(root, "windows")) scenario.windows = copyJSON(*windows);
  return scenario;
}

ScriptedWindowBridgePlatform::ScriptedWindowBridgePlatform(WindowBridgeScenario scenario, LineOutput& output,
                                                           std::ostream& errors)
    : scenario_(std::move(scenario)), output_(output), errors_(errors), clipboard_(scenario_.clipboard) {
  clipboard_.refuseWrite = scenario_.refuseWrite;
  clipboard_.refuseItemData = scenario_.refuseItemData;
}

bool ScriptedWindowBridgePlatform::fileExistsAtPath(const std::string& path, bool& isDirectory) {
  // The system would see only the bytes before a NUL and might find something there.
  if (path.find('\0') != std::string::npos) return false;
  // Without a working directory a relative path names nothing, as in a removed folder.
  if (scenario_.cwdRemoved && (path.empty() || path.front() != '/')) return false;
  // Absolute paths are still looked up when cwdRemoved is set. Files are tested before
  // directories, so a path listed in both reports a file; on false, isDirectory is left as it was.
  const std::string full = absolutePath(path, scenario_.cwd);
  if (scenario_.files.count(full)) {
    isDirectory = false;
    return true;
  }
  if (scenario_.directories.count(full)) {
    isDirectory = true;
    return true;
  }
  return false;
}

std::vector<FileCheck> ScriptedWindowBridgePlatform::checkFiles(const std::vector<std::string>& paths,
                                                                double seconds) {
  // A hung test holds up only itself, as with tests that run side by side.
  std::vector<FileCheck> checks = WindowBridgePlatform::checkFiles(paths, seconds);
  // Results keep the order of paths; a hung path is reported as unchecked whatever the base check
  // found.
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (scenario_.hungPaths.count(absolutePath(paths[i], scenario_.cwd))) checks[i] = FileCheck::unchecked;
  return checks;
}

std::optional<Json> ScriptedWindowBridgePlatform::copyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow) {
  // Every query is recorded, even when the scenario has no window list.
  windowQueries.emplace_back(options, relativeToWindow);
  if (!scenario_.windows) return std::nullopt;
  // A fresh copy on each call, so a caller that edits the result cannot change what later queries
  // see.
  return copyJSON(*scenario_.windows);
}

Json ScriptedWindowBridgePlatform::clipboardReport() const {
  Json items = Json::array();
  for (const auto& item : clipboard_.offered) {
    Json representations = Json::object();
    // Each item becomes an object from type to data; a type offered twice in one item keeps its
    // last data.
    for (const auto& [type, data] : item.representations) representations[type] = data;
    items.push_back(std::move(representations));
  }
  Json pauses = Json::array();
  for (double seconds : pauses_) pauses.push_back(seconds);
  return {{"cleared", clipboard_.cleared}, {"items", std::move(items)}, {"pauses", std::move(pauses)}};
}

}  // namespace platform::scripted
