#include "platform/pasteboard.h"
#include "platform/url.h"
#include "window-bridge/panescout.h"

namespace windowbridge {

int copyFilesToClipboard(platform::WindowBridgePlatform& platform, const std::vector<std::string>& operands) {
  platform::Pasteboard& clipboard = platform.generalPasteboard();
  const auto cwd = platform.currentDirectoryPath();
  std::vector<platform::PasteboardItem> items;
  for (const auto& operand : operands) {
    if (operand.empty()) continue;
    // The same rule as for resolving: no working directory, no relative operand.
    if (!isAbsolutePath(operand) && !cwd) continue;
    if (!isExistingFile(platform, operand)) continue;
    platform::PasteboardItem item = clipboard.newItem();
    // Percent-encoded ASCII, so always valid UTF-8: no name is lost here for its encoding.
    const std::string urlText = platform::Url::fileURLWithPath(operand, cwd.value_or("/")).absoluteString();
    if (!clipboard.setDataForType(item, urlText, platform::kFileURLType)) continue;
    items.push_back(std::move(item));
  }
  if (items.empty()) {
    // The clipboard stays untouched when there is nothing to put on it.
    platform.writeStandardError(kFileListEmpty);
    return kStatusNothingToWorkWith;
  }

  clipboard.clearContents();
  const bool ok = clipboard.writeObjects(items);
  const std::size_t count = items.size();
  writeJSONLine(platform, {{"ok", ok}, {"count", count}});
  // The outcome line is out before the pause.
  if (ok && count > 1) platform.sleepForTimeInterval(kMultiFileCopyPause);
  return ok ? kStatusOK : kStatusFailed;
}

}  // namespace windowbridge
