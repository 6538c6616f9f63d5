#pragma once
// What panescout needs from the system: a file test, the working directory, the general
// clipboard, the on-screen window list, a blocking pause, and its two output streams.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/line_output.h"
#include "platform/pasteboard.h"

namespace platform {

// Option bits and the relative window of the window-list query.
inline constexpr std::uint32_t kWindowListOnScreenOnly = 1;
inline constexpr std::uint32_t kWindowListExcludeDesktopElements = 16;
inline constexpr std::uint32_t kNullWindowID = 0;

class WindowBridgePlatform {
 public:
  virtual ~WindowBridgePlatform() = default;

  // Whether an entry exists at the path (relative paths against the working directory), and
  // whether it is a directory. Symbolic links are followed. A path holding a NUL byte names
  // nothing: the system would see only the part before the NUL.
  virtual bool fileExistsAtPath(const std::string& path, bool& isDirectory) = 0;

  virtual std::string currentDirectoryPath() = 0;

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

}  // namespace platform
