#include "platform/fallback/empty_desktop_window_bridge.h"

#include "platform/bounded_file_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace platform {

namespace {

bool existsOnDisk(const std::string& path, bool& isDirectory) {
  // stat would see only the bytes before a NUL and might find something else there.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  isDirectory = S_ISDIR(info.st_mode);
  return true;
}

}  // namespace

bool EmptyDesktopWindowBridgePlatform::fileExistsAtPath(const std::string& path, bool& isDirectory) {
  return existsOnDisk(path, isDirectory);
}

std::vector<FileCheck> EmptyDesktopWindowBridgePlatform::checkFiles(const std::vector<std::string>& paths,
                                                                     double seconds) {
  return checkFilesWithin(paths, seconds, &existsOnDisk);
}

std::optional<std::string> EmptyDesktopWindowBridgePlatform::currentDirectoryPath() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;  // removed, or unreadable above it
    buffer.resize(buffer.size() * 2);
  }
  // Linux answers "(unreachable)/..." for a folder outside the process's root; that is no path.
  if (buffer[0] != '/') return std::nullopt;
  return std::string(buffer.data());
}

void EmptyDesktopWindowBridgePlatform::sleepForTimeInterval(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void EmptyDesktopWindowBridgePlatform::writeStandardError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace platform
