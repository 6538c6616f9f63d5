#pragma once
// File tests that cannot hold up their caller. A test of a path on a network mount whose server
// has gone may block in the kernel for ever, and a thread blocked there can even keep its process
// from ending. So the tests run in a child process, which writes its answers into memory shared
// with the caller. One thread takes path after path; whenever no test has finished for
// kSlowFileCheck another joins in (up to kFileCheckThreads), so a test that hangs holds up only
// its own path and an ordinary list costs one thread. The caller takes whatever answers there are
// when the time is up, and leaves a child that is still blocked to end by itself. The child holds
// none of the caller's descriptors, so nothing the caller's host waits on stays open.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/window_bridge_platform.h"

namespace platform {

inline constexpr unsigned kFileCheckThreads = 8;
inline constexpr std::chrono::milliseconds kSlowFileCheck{10};

// The file test itself: whether an entry exists at the path, and whether it is a directory.
using FileTest = std::function<bool(const std::string& path, bool& isDirectory)>;

// One answer per path, in order, within `seconds` (plus the time to start the child): file,
// notFile, or unchecked for a test that had not finished. Without a child process to spare the
// tests run here, one by one.
std::vector<FileCheck> checkFilesWithin(const std::vector<std::string>& paths, double seconds, const FileTest& test);

}  // namespace platform
