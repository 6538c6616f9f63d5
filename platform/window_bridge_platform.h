#pragma once
// What panescout needs from the system: a file test, the working directory, the general
// clipboard, the on-screen window list, a blocking pause, and its two output streams.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/line_output.h"
#include "platform/pasteboard.h"

namespace platform {

// Option bits and the relative window of the window-list query.
inline constexpr std::uint32_t kWindowListOnScreenOnly = 1;
inline constexpr std::uint32_t kWindowListExcludeDesktopElements = 16;
inline constexpr std::uint32_t kNullWindowID = 0;

// One answer of a bounded file test: a file (an existing entry that is not a directory), not one,
// or not known because the test had not finished in time.
enum class FileCheck : std::uint8_t { unchecked, file, notFile };

class WindowBridgePlatform {
 public:
  virtual ~WindowBridgePlatform() = default;

  // Whether an entry exists at the path (relative paths against the working directory), and
  // whether it is a directory. Symbolic links are followed. A path holding a NUL byte names
  // nothing: the system would see only the part before the NUL.
  virtual bool fileExistsAtPath(const std::string& path, bool& isDirectory) = 0;

  // The file test of fileExistsAtPath for many paths at once, bounded in time: one answer per
  // path, in order, given within `seconds` whatever the file systems do (a test on a hung network
  // mount may never return). A platform whose tests cannot hang tests them one by one.
  virtual std::vector<FileCheck> checkFiles(const std::vector<std::string>& paths, double seconds);

  // Seconds on a clock that only goes forward; only differences mean anything.
  virtual double monotonicSeconds();

  // The working directory as an absolute path, or nothing when the process has none that it can
  // name (removed, or unreadable above it): a relative path then cannot be taken against it.
  virtual std::optional<std::string> currentDirectoryPath() = 0;

  virtual Pasteboard& generalPasteboard() = 0;

  // Descriptions of the windows selected by `options`, as the window server hands them out: any
  // JSON value (the caller checks its shape), or nothing. Integers and doubles stay distinct.
  virtual std::optional<Json> copyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow) = 0;

  // Blocks the calling thread for the given number of seconds.
  virtual void sleepForTimeInterval(double seconds) = 0;

  virtual LineOutput& standardOutput() = 0;
  // Writes the text to standard error as it is (the caller supplies the line feed).
  virtual void writeStandardError(std::string_view text) = 0;
};

inline std::vector<FileCheck> WindowBridgePlatform::checkFiles(const std::vector<std::string>& paths, double) {
  std::vector<FileCheck> checks;
  checks.reserve(paths.size());
  for (const auto& path : paths) {
    bool isDirectory = false;
    checks.push_back(fileExistsAtPath(path, isDirectory) && !isDirectory ? FileCheck::file : FileCheck::notFile);
  }
  return checks;
}

inline double WindowBridgePlatform::monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace platform
