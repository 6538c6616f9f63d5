#pragma once
// panescout: one clipboard or window query per run, chosen by the first argument. Each operation
// returns the exit status; only main ends the process.
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/window_bridge_platform.h"

namespace windowbridge {

inline constexpr std::string_view kReadClipboardFilesOption = "--read-clipboard-files";
inline constexpr std::string_view kResolveFileRefsOption = "--resolve-file-refs";
inline constexpr std::string_view kCopyFilesOption = "--copy-files";

// The whole of a run's standard error when it ends with status 2.
inline constexpr std::string_view kFileReferenceUnresolved = "clipboard-file-reference-unresolved\n";
inline constexpr std::string_view kFileListEmpty = "clipboard-file-list-empty\n";

inline constexpr int kStatusOK = 0;
inline constexpr int kStatusNothingToWorkWith = 2;
inline constexpr int kStatusFailed = 3;

// The pause after a successful write of more than one file (none for one file or a refused write).
inline constexpr double kMultiFileCopyPause = 0.1;

// Window filter: the normal layer, and strictly larger than these.
inline constexpr double kMinWindowWidth = 100;
inline constexpr double kMinWindowHeight = 50;

// commandArguments: the process arguments without the program path.
int runPanescout(platform::WindowBridgePlatform& platform, const std::vector<std::string>& commandArguments);

// An existing entry that is not a directory, links followed.
bool isExistingFile(platform::WindowBridgePlatform& platform, const std::string& path);

// One compact JSON line on standard output; false, with nothing written, when the value cannot be
// serialised.
bool writeJSONLine(platform::WindowBridgePlatform& platform, const platform::Json& value);

inline bool isAbsolutePath(const std::string& path) { return !path.empty() && path.front() == '/'; }

// Reading the clipboard is bounded as a whole: the file tests end within kClipboardReadBudget of
// the start of the read, or kMinFileCheckTime after the owner's answer when a slow owner has used
// up more of it; a test unfinished by then counts as a file not found. At most kMaxClipboardFiles
// distinct paths are tested, the first ones.
inline constexpr double kClipboardReadBudget = 1.0;
inline constexpr double kMinFileCheckTime = 0.25;
inline constexpr std::size_t kMaxClipboardFiles = 100000;

int readClipboardFiles(platform::WindowBridgePlatform& platform);
int resolveFileRefs(platform::WindowBridgePlatform& platform, const std::vector<std::string>& operands);
int copyFilesToClipboard(platform::WindowBridgePlatform& platform, const std::vector<std::string>& operands);
int listWindowBounds(platform::WindowBridgePlatform& platform);

}  // namespace windowbridge
