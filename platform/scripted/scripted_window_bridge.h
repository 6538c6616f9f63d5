#pragma once
// panescout's platform driven by a scenario: a file system of listed paths, a working directory,
// a clipboard that records what is written to it, a window list, and pauses that are only noted.
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/scripted/scripted_pasteboard.h"
#include "platform/window_bridge_platform.h"

namespace platform::scripted {

struct WindowBridgeScenario {
  std::string cwd = "/";
  bool cwdRemoved = false;  // the process has no working directory it can name
  std::set<std::string> hungPaths;  // paths whose file test never finishes (a hung network mount)
  std::set<std::string> files;
  std::set<std::string> directories;
  std::shared_ptr<const PasteboardContents> clipboard;  // only its file URLs are used
  bool refuseWrite = false;
  std::set<std::string> refuseItemData;
  std::optional<Json> windows;
};

// Throws ScenarioError naming the key at fault.
WindowBridgeScenario parseWindowBridgeScenario(const Json& scenario);

class ScriptedWindowBridgePlatform : public WindowBridgePlatform {
 public:
  ScriptedWindowBridgePlatform(WindowBridgeScenario scenario, LineOutput& output, std::ostream& errors);

  bool fileExistsAtPath(const std::string& path, bool& isDirectory) override;
  std::optional<std::string> currentDirectoryPath() override {
    if (scenario_.cwdRemoved) return std::nullopt;
    return scenario_.cwd;
  }
  std::vector<FileCheck> checkFiles(const std::vector<std::string>& paths, double seconds) override;
  Pasteboard& generalPasteboard() override { return clipboard_; }
  std::optional<Json> copyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow) override;
  void sleepForTimeInterval(double seconds) override { pauses_.push_back(seconds); }
  LineOutput& standardOutput() override { return output_; }
  void writeStandardError(std::string_view text) override { errors_ << text; }

  // After a run: {"cleared": BOOL, "items": [{TYPE: DATA, ...}, ...], "pauses": [SECONDS, ...]},
  // the items being those handed to the clipboard's write, accepted or not.
  Json clipboardReport() const;

  // The option and relative-window arguments of each window-list query, in order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> windowQueries;

 private:
  // Remembers the items offered even when the write is refused.
  class Clipboard : public ScriptedPasteboard {
   public:
    using ScriptedPasteboard::ScriptedPasteboard;
    bool writeObjects(const std::vector<PasteboardItem>& items) override {
      offered = items;
      return ScriptedPasteboard::writeObjects(items);
    }
    std::vector<PasteboardItem> offered;
  };

  WindowBridgeScenario scenario_;
  LineOutput& output_;
  std::ostream& errors_;
  Clipboard clipboard_;
  std::vector<double> pauses_;
};

}  // namespace platform::scripted
